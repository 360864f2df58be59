// What the program tells its page host when it opens the window: the window's settings,
// the policy, the data folder's name, the icon and the page's files.
#pragma once

#include "shell/app_context.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct PageFile {
    std::string path;
    std::string content_type;
    std::vector<std::uint8_t> brotli;
    std::string script_hash;
};

struct OpenRequest {
    WindowConfig config;
    std::string csp; // the configured policy; the host adds the script hashes
    std::string identifier;
    std::optional<Icon> icon;
    std::vector<PageFile> files;
};

nlohmann::json encode_open(WindowConfig const& config, AppContext const& context);
std::optional<OpenRequest> decode_open(nlohmann::json const& message);

// The window's background colour as the toolkit's style rule for the host's window.
std::string window_background_css(WindowConfig const& config);

}
