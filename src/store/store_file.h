// The only code that turns `Data` into the store file's bytes and back.
#pragma once

#include "base/result.h"
#include "day/day.h"

#include <cstdint>
#include <filesystem>

class TokenProtection;

// Prunes, then writes the whole record through "<store>.tmp", renamed over the store.
// Takes no lock: the caller holds the data lock.
Result<void> save_data(Data& data, std::filesystem::path const& store_path, TokenProtection& protection,
    std::int64_t now_unix_ms);

// The record of the store file; the default record when there is none. An unusable
// file is first set aside beside the store, never to be written over.
Data load_data(std::filesystem::path const& store_path, TokenProtection& protection, std::int64_t now_unix_ms);
