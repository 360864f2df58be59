// Which category a program's seconds belong to: the user's override, the built-in
// lists, and the process-wide set of detected games.
#pragma once

#include "base/guarded.h"

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

struct Classification {
    std::string_view cat;    // "work", "play" or "neutral"
    std::string_view source; // "user", "default" or "unknown"
};

using AppList = std::span<std::string_view const>;

extern AppList const WORK_APP_NAMES;
extern AppList const WORK_APP_EXES;
extern AppList const PLAY_APPS;
extern AppList const NEUTRAL_APPS;

// Lower-cased executable names of programs detected as games. Innermost lock of the program.
extern Guarded<std::set<std::string>> GAMES;

// Yes when an entry equals the key or the trimmed display name ignoring ASCII case, or when
// the trimmed name, lower-cased, begins with the lower-cased entry and one space.
bool matches_app_list(AppList list, std::string_view program_key, std::string_view display_name);

// The user's override (by the lower-cased key) decides first; then the work lists, the play
// list, the detected games and the neutral list. Takes the `GAMES` lock briefly.
Classification classify_app(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides);

// The same with the detected games read already (a copy of `GAMES`); takes no lock.
Classification classify_app(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides, std::set<std::string> const& games);
