// The program file behind a process's /proc/<pid>/exe link.
#pragma once

#include "base/result.h"

#include <filesystem>

struct ProgramFile {
    // The path the link names, without the kernel's mark of a removed name.
    std::filesystem::path path;
    // The name the process was started by is gone: the running file may live on under
    // another hard link, and `path` now names another file (an upgrade put in its place)
    // or nothing.
    bool unlinked = false;
};

// Reads the link. The kernel adds " (deleted)" to the path once the name the process was
// started by is removed, whatever links the file keeps elsewhere; the mark stays only
// when a file of that very name is the running file, since a file may be named so.
Result<ProgramFile> read_program_link(std::filesystem::path const& link);
