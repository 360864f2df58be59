// The only code that turns `Data` into the store file's bytes and back.
#pragma once

#include "base/result.h"
#include "day/day.h"

#include <cstdint>
#include <filesystem>

class TokenProtection;

// Prunes, then writes the whole record into the temporary file beside the store, flushes
// it, renames it over the store and flushes the folder. Takes no lock: the caller holds
// the data lock. The error is the operating system's, of the step that failed.
Result<void> save_data(Data& data, std::filesystem::path const& store_path, TokenProtection& protection,
    std::int64_t now_unix_ms);

// The record of the store file; the default record when there is none. An unusable file is
// first moved aside to "<store>.broken-<now_unix_ms>" (a new name, never one that exists),
// so that no save writes over it; when it cannot be moved, each later save of that path
// tries again and fails, writing nothing, until it can.
Data load_data(std::filesystem::path const& store_path, TokenProtection& protection, std::int64_t now_unix_ms);

// "orven.json" → "orven.json.tmp", in the same folder.
std::filesystem::path store_temp_path(std::filesystem::path const& store_path);
