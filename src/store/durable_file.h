// Whole-file replacement that survives a crash or a power cut at any point: the old file
// or the new one, never a mix and never an empty file.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

// Creates the folder and every missing folder above it, each with mode 0700.
Result<void> create_private_folders(std::filesystem::path const& folder);

enum class Flush {
    to_disk,
    // Only for measuring the write apart from the flush; a save always flushes.
    skip,
};

// Writes all of `bytes` into `temp_path` (made new at 0600 once whatever stood there is
// removed: a folder with something in it is moved aside as `set_file_aside` with the tag
// "aside" does), flushes it, renames it over `path` and flushes the folder so that the rename
// itself is kept. A temporary file that could not be written whole is removed again.
Result<void> replace_file(std::filesystem::path const& path, std::filesystem::path const& temp_path,
    std::string_view bytes, Flush flush = Flush::to_disk);

// Moves an unusable file to a new name beside it that names no existing file; the name
// taken, or the error when no name could be had.
Result<std::filesystem::path> set_file_aside(std::filesystem::path const& path, std::string_view tag);
