// Linux has no version resource: a program's description is the Name of the desktop
// entry that launches its executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The "applications" folders of the XDG data dirs, the user's first.
std::vector<std::filesystem::path> xdg_application_dirs();

// The Name of the first desktop entry whose Exec or TryExec program has the file name
// `exe_name`, or whose StartupWMClass equals it ignoring ASCII case: trimmed, at most 60
// characters, valid UTF-8. An entry in an earlier folder hides one of the same id later on.
std::optional<std::string> desktop_entry_name(std::string_view exe_name, std::vector<std::filesystem::path> const& dirs);
