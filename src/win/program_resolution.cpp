#include "win/program_resolution.h"
#include "base/text.h"
#include "day/classifier.h"
#include "win/program_lists.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

DisplayNameCache DISPLAY_NAME_CACHE(LockRank::alone);

namespace {

// Lower-cased, with "/" read as "\": the folder tests are written for Windows paths, and
// a Steam game under ~/.steam/steam/steamapps/common/ is a game here too.
std::string folded_path(std::string_view path)
{
    auto folded = lower_unicode(path);
    std::replace(folded.begin(), folded.end(), '/', '\\');
    return folded;
}

bool is_game_path(std::string_view folded)
{
    return std::any_of(GAME_FOLDERS.begin(), GAME_FOLDERS.end(),
        [&](std::string_view fragment) { return folded.find(fragment) != std::string_view::npos; });
}

bool is_system_path(std::string_view folded, std::string const& system_folder)
{
    auto const root = folded_path(system_folder) + '\\';
    return folded.starts_with(root) || folded.find("\\windows\\systemapps\\") != std::string_view::npos;
}

bool is_installer(std::string_view key)
{
    auto const lowered = lower_unicode(key);
    auto const has = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
    return has("setup") || has("install") || has("updater") || lowered.starts_with("unins") || lowered == "msiexec";
}

std::string display_name(Platform& platform, std::string const& path, DisplayNameCache& cache)
{
    auto names = cache.lock();
    if (auto const it = names->find(path); it != names->end())
        return it->second;
    // Read once per path: a file without a description is not asked again.
    auto name = platform.file_description(path).value_or(std::string());
    names->emplace(path, name);
    return name;
}

void record_game(std::string const& key, Guarded<Data>& data)
{
    auto const lowered = lower_unicode(key);
    bool added;
    {
        auto games = GAMES.lock();
        added = games->insert(lowered).second;
    }
    if (added)
        data.lock()->games.insert(lowered);
}

bool same_entries(std::vector<char const*> const& entries)
{
    std::size_t i = 0;
    for (char** entry = environ; entry && *entry; ++entry, ++i)
        if (i == entries.size() || entries[i] != *entry)
            return false;
    return i == entries.size();
}

std::vector<char const*> environment_entries()
{
    std::vector<char const*> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.push_back(*entry);
    return entries;
}

// What an image path leads to, its key taken from it; `game` says whether it was recorded
// as one.
ForegroundProgram program_at(Platform& platform, std::string const& path, std::string key, std::string const& folder,
    Guarded<Data>& data, DisplayNameCache& cache, bool& game)
{
    if (key.empty())
        return {};
    auto name = display_name(platform, path, cache);
    auto const folded = folded_path(path);
    bool const ignored = is_installer(key) || (is_system_path(folded, folder) && !name_in_list(WINDOWS_TOOLS, key));
    // A game is recorded even when it is then ignored (its installer, say).
    game = is_game_path(folded);
    if (game)
        record_game(key, data);
    if (ignored || name_in_list(IGNORED_PROCESSES, key))
        return {};
    if (name_in_list(BROWSER_EXES, key))
        return ForegroundProgram::browser();
    return ForegroundProgram::program(std::move(key), std::move(name));
}

}

std::string system_folder()
{
    char const* const value = std::getenv("SystemRoot");
    if (!value || !is_valid_utf8(value))
        return "C:\\Windows";
    return value;
}

ForegroundProgram foreground_program(Platform& platform, Guarded<Data>& data, DisplayNameCache& cache)
{
    LastResolution none;
    return foreground_program(platform, data, cache, none);
}

ForegroundProgram foreground_program(Platform& platform, Guarded<Data>& data, DisplayNameCache& cache, LastResolution& last)
{
    auto const front = platform.foreground_process();
    if (!front || front->pid == 0)
        return {};
    auto path = platform.process_exe_path(front->pid);
    if (!path)
        return {};
    auto key = exe_name_from_path(*path);
    // A frame host draws the windows of packaged apps; the app is the child's process.
    if (ascii_iequals(key, "ApplicationFrameHost")) {
        if (auto const child = platform.other_process_child(front->window, front->pid)) {
            path = platform.process_exe_path(*child);
            if (!path)
                return {};
            key = exe_name_from_path(*path);
        }
    }
    // The environment changes through its entries (setenv, unsetenv and putenv put strings
    // in or take them out): a look at them spares walking every string each second. A
    // string handed to putenv and then changed in place would go unseen; nothing does that.
    bool const environment_kept = last.made && same_entries(last.environment);
    auto folder = environment_kept ? last.system_folder : system_folder();
    if (last.made && last.path == *path && last.system_folder == folder) {
        if (last.game)
            record_game(key, data);
        return last.program;
    }
    bool game = false;
    auto program = program_at(platform, *path, std::move(key), folder, data, cache, game);
    last.made = true;
    last.path = std::move(*path);
    if (!environment_kept)
        last.environment = environment_entries();
    last.system_folder = std::move(folder);
    last.game = game;
    last.program = program;
    return program;
}
