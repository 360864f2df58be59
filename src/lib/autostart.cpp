#include "lib/autostart.h"
#include "base/proc_exe.h"
#include "base/text.h"
#include "lib/export.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Characters an Exec argument may carry without quotes.
bool plain_exec_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("-_./=+,:@").find(c) != std::string_view::npos;
}

// The escapes of a desktop-entry string value, applied to the Exec line as a whole.
std::string escape_string_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}

Autostart::Autostart(std::filesystem::path folder, std::filesystem::path executable, std::vector<std::string> args)
    : m_folder(std::move(folder))
    , m_executable(std::move(executable))
    , m_args(std::move(args))
{
}

Result<Autostart> Autostart::for_this_program(std::filesystem::path const& config_dir)
{
    return for_program(config_dir, "/proc/self/exe");
}

Result<Autostart> Autostart::for_program(std::filesystem::path const& config_dir, std::filesystem::path const& exe_link)
{
    auto program = read_program_link(exe_link);
    if (!program)
        return tl::unexpected(program.error());
    Autostart autostart(config_dir / "autostart", program->path, { "--hidden" });
    struct stat st {};
    if (program->unlinked && (::stat(program->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
        autostart.m_program_gone = Error { "the program's file was removed while it runs, so no autostart entry can name it" };
    return autostart;
}

std::string exec_argument(std::string_view arg)
{
    // Inside double quotes the desktop unescapes \" \` \$ \\; a % starts a field code.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    return out;
}

Result<std::string> autostart_entry(std::filesystem::path const& executable, std::vector<std::string> const& args)
{
    auto const& exe = executable.native();
    if (!is_valid_utf8(exe))
        return fail("the program's path is not valid UTF-8, so no autostart entry can name it");
    std::string exec = exec_argument(exe);
    for (auto const& arg : args) {
        bool plain = !arg.empty();
        for (char c : arg)
            plain = plain && plain_exec_char(c);
        exec += ' ';
        exec += plain ? arg : exec_argument(arg);
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=ORVEN\n"
           "Exec="
        + escape_string_value(exec) + "\n";
}

bool entry_switched_on(std::string_view text)
{
    bool in_main_group = false;
    bool on = true;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trim_blanks(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        auto eq = line.find('=');
        if (!in_main_group || eq == std::string_view::npos)
            continue;
        auto key = trim_blanks(line.substr(0, eq));
        auto value = trim_blanks(line.substr(eq + 1));
        if (key == "Hidden")
            on = on && value != "true";
        else if (key == "X-GNOME-Autostart-enabled")
            on = on && value != "false";
    }
    return on;
}

Result<void> Autostart::enable() const
{
    if (m_program_gone)
        return tl::unexpected(*m_program_gone);
    auto entry = autostart_entry(m_executable, m_args);
    if (!entry)
        return tl::unexpected(entry.error());
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec)
        return tl::unexpected(os_error(ec.value()));
    return write_file_replacing(file(), *entry);
}

Result<void> Autostart::disable() const
{
    if (unlink(file().c_str()) != 0 && errno != ENOENT)
        return tl::unexpected(os_error(errno));
    return {};
}

Result<bool> Autostart::is_enabled() const
{
    int fd = open(file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        return tl::unexpected(os_error(errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            auto err = errno;
            close(fd);
            return tl::unexpected(os_error(err));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return entry_switched_on(text);
}
