// Launch at log-on as the user's XDG autostart entry: a desktop entry in the user's own
// autostart folder that starts this program without a window.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view AUTOSTART_FILE_NAME = "ORVEN.desktop";

class Autostart {
public:
    // `folder` is the user's autostart folder; the entry runs `executable` with `args`.
    Autostart(std::filesystem::path folder, std::filesystem::path executable, std::vector<std::string> args);

    // The launch-at-log-on registration of the running program, in the autostart folder
    // under the user's configuration folder, with the one launch argument "--hidden".
    static Result<Autostart> for_this_program(std::filesystem::path const& config_dir);
    // The same for the program that `exe_link` (a /proc/<pid>/exe link) runs. When that file
    // was unlinked, the entry names what stands at its path now (an upgrade); with nothing
    // there, the registration can only be read and removed.
    static Result<Autostart> for_program(std::filesystem::path const& config_dir, std::filesystem::path const& exe_link);

    // Writes the entry, replacing any earlier one (also one switched off by the desktop).
    // Fails when the program's file is gone: an entry naming it would start nothing.
    Result<void> enable() const;
    // Removes the entry; no entry is no error.
    Result<void> disable() const;
    // The entry exists and is not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
    Result<bool> is_enabled() const;

    std::filesystem::path file() const { return m_folder / AUTOSTART_FILE_NAME; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_executable;
    std::vector<std::string> m_args;
    std::optional<Error> m_program_gone;
};

// The entry's text for an executable and its arguments.
Result<std::string> autostart_entry(std::filesystem::path const& executable, std::vector<std::string> const& args);

// One argument of an Exec line, quoted and escaped so that the desktop starts exactly it.
std::string exec_argument(std::string_view arg);

// Whether a desktop entry's text leaves it switched on.
bool entry_switched_on(std::string_view text);
