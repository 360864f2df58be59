// The installation's backend settings: base URL and anonymous key, kept in one file beside
// the store. No backend is built into the program.
#pragma once

#include <filesystem>
#include <string>

struct BackendSettings {
    std::string url;      // an https origin without a trailing "/"
    std::string anon_key; // the project's public key for its anonymous role
};

// The file's name inside the program's folder of the roaming application-data folder.
inline constexpr char const* BACKEND_SETTINGS_FILE = "backend.json";

// Reads {"url": ..., "anon_key": ...}. A missing or unusable file, or a field that is not a
// string, leaves that field empty; without a key every backend call fails as offline.
BackendSettings load_backend_settings(std::filesystem::path const& file);
