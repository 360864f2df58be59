// A locale that writes numbers with a decimal comma (de_DE, compiled with localedef into a
// temporary folder), set for LC_NUMERIC while the object lives. The desktop toolkit takes
// the user's locale at start-up, so texts that must read the same everywhere are checked
// under it.
#pragma once

#include "support/temp_dir.h"

#include <optional>
#include <string>

class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    ScopedCommaLocale(ScopedCommaLocale const&) = delete;
    ScopedCommaLocale& operator=(ScopedCommaLocale const&) = delete;

    // Whether the locale is in force (numbers now print with a comma).
    bool active() const { return m_active; }

private:
    TempDir m_dir;
    std::optional<std::string> m_old_locpath;
    std::string m_old_numeric;
    bool m_active = false;
};
