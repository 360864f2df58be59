/*
 * Reads the settings file without throwing: each early return hands back the fields filled so far,
 * which are still empty then.
 */
#include "cloud/backend_settings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

BackendSettings load_backend_settings(std::filesystem::path const& file)
{
    BackendSettings settings;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return settings;
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, malformed text gives a discarded value, which the object test also
    // turns away.
    auto const json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object())
        return settings;
    if (auto it = json.find("url"); it != json.end() && it->is_string())
        settings.url = it->get<std::string>();
    if (auto it = json.find("anon_key"); it != json.end() && it->is_string())
        settings.anon_key = it->get<std::string>();
    return settings;
}
