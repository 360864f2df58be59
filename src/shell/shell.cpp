#include "shell/shell.h"
#include "base/fatal.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

namespace {

std::optional<std::filesystem::path> env_path(char const* name)
{
    auto const* value = std::getenv(name);
    if (!value || !*value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

Result<std::filesystem::path> home_dir()
{
    if (auto home = env_path("HOME"))
        return *home;
    return fail("the home folder is not known (HOME is not set)");
}

Result<std::filesystem::path> config_home()
{
    return xdg_base_dir("XDG_CONFIG_HOME", ".config");
}

// The double-quoted value that one line of user-dirs.dirs assigns to `name`, read the way
// both the user-dirs tools and a shell sourcing the file read it: blanks may lead, blanks and
// a comment may follow the closing quote, a backslash escapes the next character. A line
// that one of them would read otherwise (a word after the value runs a command) assigns nothing.
std::optional<std::string> assigned_value(std::string_view line, std::string_view name)
{
    auto const start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    line.remove_prefix(start);
    if (!line.starts_with(name) || !line.substr(name.size()).starts_with("=\""))
        return std::nullopt;
    line.remove_prefix(name.size() + 2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            auto const rest = line.substr(i + 1);
            auto const more = rest.find_first_not_of(" \t");
            if (more == std::string_view::npos || (more > 0 && rest[more] == '#'))
                return value;
            return std::nullopt;
        } else {
            value += line[i];
        }
    }
    return std::nullopt;
}

// One entry of user-dirs.dirs: `XDG_<KEY>_DIR="$HOME/..."` or an absolute path. The file
// is sourced by a shell, so the last assignment wins. Fails with "unknown path" when the
// folder needs a home that is not known.
Result<std::filesystem::path> user_dir(std::string_view key, char const* fallback)
{
    std::optional<std::string> value;
    if (auto config = config_home()) {
        std::ifstream in(*config / "user-dirs.dirs");
        std::string const name = "XDG_" + std::string(key) + "_DIR";
        for (std::string line; std::getline(in, line);) {
            auto assigned = assigned_value(line, name);
            if (assigned && (*assigned == "$HOME" || assigned->starts_with("$HOME/") || assigned->starts_with('/')))
                value = std::move(*assigned);
        }
    }
    if (value && value->starts_with('/'))
        return std::filesystem::path(*value);
    auto home = env_path("HOME");
    if (!home)
        return fail("unknown path");
    if (value) {
        // "$HOME//Bilder" is "<home>//Bilder" to a shell, which names <home>/Bilder; the rest
        // joined as a path of its own would be absolute and drop the home.
        auto const rest = value->find_first_not_of('/', 5);
        return rest == std::string::npos ? *home : *home / value->substr(rest);
    }
    return *home / fallback;
}

}

Result<std::filesystem::path> xdg_base_dir(char const* variable, char const* home_fallback)
{
    if (auto dir = env_path(variable))
        return *dir;
    auto home = home_dir();
    if (!home)
        return tl::unexpected(home.error());
    return *home / home_fallback;
}

bool is_granted_window_action(std::string_view action)
{
    return action == "show" || action == "hide" || action == "minimize" || action == "close"
        || action == "startDragging";
}

Result<void> check_web_url(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return fail("not a web address: " + std::string(url));
    std::string scheme(url.substr(0, scheme_end));
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return fail("only http and https addresses are opened, not " + scheme);
    if (url.size() == scheme_end + 3)
        return fail("not a web address: " + std::string(url));
    for (auto c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail("a web address has no spaces or control characters");
    return {};
}

void Shell::set_second_instance_handler(std::function<void(std::vector<std::string> const&, std::string const&)> handler)
{
    m_on_second_instance = std::move(handler);
}

void Shell::set_command_handler(CommandHandler handler)
{
    m_on_command = std::move(handler);
}

void Shell::set_setup(std::function<Result<void>()> setup)
{
    m_setup = std::move(setup);
}

void Shell::set_window_event_handler(std::function<void(WindowEvent const&)> handler)
{
    m_on_window_event = std::move(handler);
}

Result<std::filesystem::path> Shell::roaming_dir() const
{
    return config_home();
}

Result<std::filesystem::path> Shell::pictures_dir() const
{
    return user_dir("PICTURES", "Pictures");
}

Result<std::filesystem::path> Shell::documents_dir() const
{
    return user_dir("DOCUMENTS", "Documents");
}

void Shell::deliver_call(Call call)
{
    if (m_on_command && m_on_command(call))
        return;
    call.reply.reject("Command " + call.command + " not found");
}

void Shell::run_setup()
{
    if (!m_setup)
        return;
    if (auto result = m_setup(); !result)
        fatal("Failed to setup app: " + result.error().text);
}

void Shell::window_event(std::string const& label, WindowEventKind kind, std::string error)
{
    if (m_on_window_event)
        m_on_window_event(WindowEvent { label, kind, std::move(error) });
}

void Shell::second_instance(std::vector<std::string> const& args, std::string const& cwd)
{
    if (m_on_second_instance)
        m_on_second_instance(args, cwd);
}

}
