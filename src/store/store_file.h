// The only code that turns `Data` into the store file's bytes and back.
#pragma once

#include "base/result.h"
#include "day/day.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

class TokenProtection;

// The largest store file that is read. A full 400 days of a heavy user (200 programs a day,
// another device's summary on each, 5,000 display names) is about 5 MB, so no one's use comes
// near it; a file larger than memory must never stop every start.
constexpr std::size_t MAX_STORE_BYTES = 64 * 1024 * 1024;

// Prunes, then writes the whole record into the temporary file beside the store, flushes
// it, renames it over the store and flushes the folder. Takes no lock: the caller holds
// the data lock. The error is the operating system's, of the step that failed.
Result<void> save_data(Data& data, std::filesystem::path const& store_path, TokenProtection& protection,
    std::int64_t now_unix_ms);

// The record of the store file; the default record when there is none. An unusable file (also
// one past MAX_STORE_BYTES or one that does not fit in memory) is first moved aside to
// "<store>.broken-<now_unix_ms>" (a new name, never one that exists), so that no save writes
// over it; when it cannot be moved, each later save of that path tries again and fails,
// writing nothing, until it can.
Data load_data(std::filesystem::path const& store_path, TokenProtection& protection, std::int64_t now_unix_ms);

// "orven.json" → "orven.json.tmp", in the same folder.
std::filesystem::path store_temp_path(std::filesystem::path const& store_path);
