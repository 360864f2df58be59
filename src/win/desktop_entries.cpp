#include "win/desktop_entries.h"
#include "base/text.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t NAME_MAX_CHARS = 60;
// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t ENTRY_MAX_BYTES = 1 << 20;

struct Entry {
    std::string name;
    std::string exec;
    std::string try_exec;
    std::string wm_class;
    bool hidden = false;
};

// The escapes of a string value: \s \n \t \r \\.
std::string unescape_value(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += raw[i]; break;
        }
    }
    return out;
}

std::optional<Entry> read_entry(fs::path const& file)
{
    std::error_code ec;
    auto const size = fs::file_size(file, ec);
    if (ec || size > ENTRY_MAX_BYTES)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Entry entry;
    bool in_main_group = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group)
            continue;
        auto const eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto key = std::string_view(line).substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.remove_suffix(1);
        auto value = std::string_view(line).substr(eq + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        // Localised keys (Name[th]) are not the entry's own name.
        if (key == "Name")
            entry.name = unescape_value(value);
        else if (key == "Exec")
            entry.exec = unescape_value(value);
        else if (key == "TryExec")
            entry.try_exec = unescape_value(value);
        else if (key == "StartupWMClass")
            entry.wm_class = unescape_value(value);
        else if (key == "Hidden")
            entry.hidden = value == "true";
    }
    return entry;
}

// The command line's words, with its double-quoted arguments unquoted.
std::vector<std::string> exec_words(std::string_view exec)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t'))
            ++i;
        if (i == exec.size())
            break;
        std::string word;
        if (exec[i] == '"') {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size())
                    ++i;
                word += exec[i];
            }
            ++i;
        } else {
            while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
                word += exec[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string_view file_name(std::string_view path)
{
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The program an Exec line starts; "env VAR=x prog" starts prog.
std::string exec_program(std::string_view exec)
{
    auto const words = exec_words(exec);
    std::size_t i = 0;
    if (i < words.size() && file_name(words[i]) == "env") {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with('-')))
            ++i;
    }
    return i < words.size() ? std::string(file_name(words[i])) : std::string();
}

bool launches(Entry const& entry, std::string_view exe_name)
{
    return exec_program(entry.exec) == exe_name
        || (!entry.try_exec.empty() && file_name(entry.try_exec) == exe_name)
        || (!entry.wm_class.empty() && ascii_iequals(entry.wm_class, exe_name));
}

// Desktop files of one folder, sorted by their id (sub-folders join with "-").
std::vector<std::pair<std::string, fs::path>> desktop_files(fs::path const& dir)
{
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".desktop" || !it->is_regular_file(ec))
            continue;
        auto id = it->path().lexically_relative(dir).string();
        std::replace(id.begin(), id.end(), '/', '-');
        files.emplace_back(std::move(id), it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}

std::vector<fs::path> xdg_application_dirs()
{
    std::vector<fs::path> dirs;
    auto const absolute = [](char const* value) { return value && value[0] == '/'; };
    if (auto const* home = std::getenv("XDG_DATA_HOME"); absolute(home))
        dirs.emplace_back(fs::path(home) / "applications");
    else if (auto const* user = std::getenv("HOME"); absolute(user))
        dirs.emplace_back(fs::path(user) / ".local/share/applications");
    std::string system = "/usr/local/share:/usr/share";
    if (auto const* value = std::getenv("XDG_DATA_DIRS"); value && *value)
        system = value;
    std::istringstream parts(system);
    for (std::string part; std::getline(parts, part, ':');)
        if (absolute(part.c_str()))
            dirs.emplace_back(fs::path(part) / "applications");
    return dirs;
}

std::optional<std::string> desktop_entry_name(std::string_view exe_name, std::vector<fs::path> const& dirs)
{
    if (exe_name.empty())
        return std::nullopt;
    std::set<std::string> seen;
    for (auto const& dir : dirs) {
        for (auto const& [id, file] : desktop_files(dir)) {
            if (!seen.insert(id).second)
                continue;
            auto const entry = read_entry(file);
            if (!entry || entry->hidden || !launches(*entry, exe_name))
                continue;
            auto const clean = sanitize_utf8(entry->name);
            auto const name = utf8_prefix(trim_unicode(clean), NAME_MAX_CHARS);
            if (!name.empty())
                return std::string(name);
        }
    }
    return std::nullopt;
}
