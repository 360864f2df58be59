// Which program is in front: the foreground window followed to its executable, named by
// its program key and display name, with games recorded and the system's own shell,
// installers and helpers left out.
#pragma once

#include "base/guarded.h"
#include "day/day.h"
#include "win/platform.h"

#include <map>
#include <string>
#include <vector>

struct ForegroundProgram {
    enum class Kind {
        nothing,
        browser,
        program,
    };

    Kind kind = Kind::nothing;
    std::string key;  // the program key, for a program
    std::string name; // its display name; empty when none is known

    static ForegroundProgram program(std::string key, std::string name)
    {
        return { Kind::program, std::move(key), std::move(name) };
    }
    static ForegroundProgram browser() { return { Kind::browser, {}, {} }; }

    bool operator==(ForegroundProgram const&) const = default;
};

// Image path to display name (empty when the file has none), filled once per path and
// never changed while the program runs. Its lock is always taken alone.
using DisplayNameCache = Guarded<std::map<std::string, std::string>>;
extern DisplayNameCache DISPLAY_NAME_CACHE;

// The system folder: $SystemRoot, or "C:\Windows" when it is unset or not valid UTF-8.
std::string system_folder();

// The program in front. Takes the cache, then `GAMES`, then `data`, each alone, so the
// caller must hold none of them.
ForegroundProgram foreground_program(Platform& platform, Guarded<Data>& data, DisplayNameCache& cache = DISPLAY_NAME_CACHE);

// What a path led to, kept by a caller that asks every second. Everything after the image
// path follows from the path, the system folder and the cache's name for it, which never
// changes: while they stay, the answer does (a game is still recorded each time).
struct LastResolution {
    bool made = false;
    std::string path;
    // The environment's entries when the system folder was read: the same entries hold
    // the same value, and the folder is read again once any entry changes.
    std::vector<char const*> environment;
    std::string system_folder;
    bool game = false;
    ForegroundProgram program;
};

// The same answer, taken from `last` while the path and the system folder are those it
// was made for; `last` serves one cache only.
ForegroundProgram foreground_program(Platform& platform, Guarded<Data>& data, DisplayNameCache& cache, LastResolution& last);
