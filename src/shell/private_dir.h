// Folders that only this user can use: the single-instance folder and the web view's data.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace shell {

// Whether `dir` is a folder of this user's with mode 0700 (a symbolic link is not).
bool is_private_dir(std::filesystem::path const& dir);

// Makes `dir`, and any missing folder above it, and leaves it a folder of this user's with
// mode 0700, tightening one that an older run left looser. Refuses a symbolic link, a
// file, and another user's folder.
Result<void> make_private_dir(std::filesystem::path const& dir);

}
