// The built-in lists of the foreground resolution and the program key of an executable.
#pragma once

#include <span>
#include <string>
#include <string_view>

using ProgramList = std::span<std::string_view const>;

// Program keys that never count: the shell, the lock screen, overlays and helpers.
extern ProgramList const IGNORED_PROCESSES;
// Program keys counted as the browser, which never receives seconds.
extern ProgramList const BROWSER_EXES;
// Program keys counted although they live in the system folder.
extern ProgramList const WINDOWS_TOOLS;
// Lower-case path fragments of game libraries, written with "\".
extern ProgramList const GAME_FOLDERS;

// An entry equals the name ignoring ASCII case (same bytes otherwise).
bool name_in_list(ProgramList list, std::string_view name);

// The program key of an image path: the file name after the last "\" or "/", without a
// final ".exe" in any ASCII case when the name is at least five bytes long, cut to its
// first 60 characters. The path is valid UTF-8.
std::string exe_name_from_path(std::string_view path);
