/*
 * Compiles the locale into m_dir, points LOCPATH there and switches LC_NUMERIC; the destructor
 * puts both back.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

ScopedCommaLocale::ScopedCommaLocale()
{
    // Copied into a string, because a later setlocale call may overwrite the text this one
    // returns.
    m_old_numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (auto const* old = std::getenv("LOCPATH"))
        m_old_locpath = old;
    auto const command = "localedef -i de_DE -f UTF-8 '" + (m_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // localedef may warn about the source and still write the locale: its status says little.
    (void)std::system(command.c_str());
    setenv("LOCPATH", m_dir.path().c_str(), 1);
    m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

ScopedCommaLocale::~ScopedCommaLocale()
{
    // An unset LOCPATH is unset again, not left empty.
    std::setlocale(LC_NUMERIC, m_old_numeric.c_str());
    if (m_old_locpath)
        setenv("LOCPATH", m_old_locpath->c_str(), 1);
    else
        unsetenv("LOCPATH");
}
