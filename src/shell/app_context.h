// The fixed configuration the shell is built from: identity, windows, the page's files
// and their security policy, and the default window icon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes, red first
};

struct WindowConfig {
    std::string label;
    std::string page; // path in the asset table, without the leading "/"
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    bool focus = true;
    bool dark_theme = false;
    std::uint8_t background[4] = { 255, 255, 255, 255 }; // red, green, blue, alpha
    bool zoom_hotkeys = true;
    bool devtools = false;
    bool drag_drop = true;
};

// One file of the page, stored Brotli-compressed.
struct Asset {
    std::string_view path;         // with a leading "/"
    std::string_view content_type;
    std::span<std::uint8_t const> brotli;
    std::string_view script_hash;  // "'sha256-...'" for script modules, else empty
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::vector<WindowConfig> windows;
    std::span<Asset const> assets;
    // The configured policy without the script hashes, which the shell adds to script-src.
    std::string csp;
    std::optional<Icon> default_icon;

    WindowConfig const* window(std::string_view label) const
    {
        for (auto const& w : windows)
            if (w.label == label)
                return &w;
        return nullptr;
    }
};

}
