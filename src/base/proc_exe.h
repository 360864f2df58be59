// The program file behind a process's /proc/<pid>/exe link.
#pragma once

#include "base/result.h"

#include <filesystem>

struct ProgramFile {
    // The path the link names, without the kernel's mark of an unlinked file.
    std::filesystem::path path;
    // The running file has no name left: `path` now names another file (an upgrade put in
    // its place) or nothing.
    bool unlinked = false;
};

// Reads the link. The kernel adds " (deleted)" to the path of a file that was unlinked; it is
// dropped only when the file really has no links left, since a file may be named so.
Result<ProgramFile> read_program_link(std::filesystem::path const& link);
