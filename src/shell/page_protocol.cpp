/*
 * Packs what a page host needs to open its window into one JSON message and unpacks it on the
 * other side, and renders the background colour as CSS. encode_open and decode_open share no table
 * of keys, so a key added, renamed or retyped in one has to change in the other, or decoding
 * fails. The functions keep no state between calls.
 */
#include "shell/page_protocol.h"

#include <charconv>

namespace shell {

using nlohmann::json;

json encode_open(WindowConfig const& c, AppContext const& context)
{
    json config {
        { "label", c.label }, { "page", c.page }, { "title", c.title }, { "width", c.width }, { "height", c.height },
        { "min_width", c.min_width }, { "min_height", c.min_height }, { "resizable", c.resizable },
        { "maximizable", c.maximizable }, { "minimizable", c.minimizable }, { "closable", c.closable },
        { "visible", c.visible }, { "decorations", c.decorations }, { "shadow", c.shadow }, { "focus", c.focus },
        { "dark_theme", c.dark_theme }, { "zoom_hotkeys", c.zoom_hotkeys }, { "devtools", c.devtools },
        { "drag_drop", c.drag_drop },
        { "background", json::array({ c.background[0], c.background[1], c.background[2], c.background[3] }) },
    };
    json files = json::array();
    // The file bytes travel as JSON binary values, which decode_open insists on. Written out as
    // JSON text they would come back as plain objects and the whole message would be refused, so
    // the channel has to use a binary encoding.
    for (auto const& asset : context.assets)
        files.push_back({ { "path", asset.path }, { "type", asset.content_type }, { "hash", asset.script_hash },
            { "brotli", json::binary(std::vector<std::uint8_t>(asset.brotli.begin(), asset.brotli.end())) } });
    json message { { "op", "open" }, { "config", config }, { "csp", context.csp }, { "identifier", context.identifier },
        { "files", files } };
    // Without an icon the key is left out, not set to null; decode_open tests only for its
    // presence, and a null there would fail the decoding.
    if (auto const& icon = context.default_icon)
        message["icon"] = { { "width", icon->width }, { "height", icon->height }, { "rgba", json::binary(icon->rgba) } };
    return message;
}

// All or nothing: a missing key or a value of the wrong type throws inside, and the caller gets
// nullopt, never a half-filled request. Unknown keys are ignored.
std::optional<OpenRequest> decode_open(json const& message)
{
    try {
        OpenRequest out;
        auto const& c = message.at("config");
        auto& w = out.config;
        w.label = c.at("label").get<std::string>();
        w.page = c.at("page").get<std::string>();
        w.title = c.at("title").get<std::string>();
        w.width = c.at("width").get<int>();
        w.height = c.at("height").get<int>();
        w.min_width = c.at("min_width").get<int>();
        w.min_height = c.at("min_height").get<int>();
        w.resizable = c.at("resizable").get<bool>();
        w.maximizable = c.at("maximizable").get<bool>();
        w.minimizable = c.at("minimizable").get<bool>();
        w.closable = c.at("closable").get<bool>();
        w.visible = c.at("visible").get<bool>();
        w.decorations = c.at("decorations").get<bool>();
        w.shadow = c.at("shadow").get<bool>();
        w.focus = c.at("focus").get<bool>();
        w.dark_theme = c.at("dark_theme").get<bool>();
        w.zoom_hotkeys = c.at("zoom_hotkeys").get<bool>();
        w.devtools = c.at("devtools").get<bool>();
        w.drag_drop = c.at("drag_drop").get<bool>();
        // A list of fewer than four channels throws from at() and refuses the message; entries
        // past the fourth are ignored.
        for (int i = 0; i < 4; ++i)
            w.background[i] = c.at("background").at(static_cast<std::size_t>(i)).get<std::uint8_t>();
        out.csp = message.at("csp").get<std::string>();
        out.identifier = message.at("identifier").get<std::string>();
        // The values fill PageFile by position, so their order must follow the struct's fields:
        // the bytes come before the hash.
        for (auto const& f : message.at("files"))
            out.files.push_back({ f.at("path").get<std::string>(), f.at("type").get<std::string>(),
                f.at("brotli").get_binary(), f.at("hash").get<std::string>() });
        if (message.contains("icon")) {
            auto const& i = message.at("icon");
            out.icon = Icon { i.at("width").get<int>(), i.at("height").get<int>(), i.at("rgba").get_binary() };
        }
        return out;
    } catch (nlohmann::json::exception const&) {
        return std::nullopt;
    }
}

std::string window_background_css(WindowConfig const& config)
{
    auto const* c = config.background;
    // The alpha with a decimal point whatever the locale, which printf would follow.
    char alpha[16];
    // Maps 0..255 to 0..1 with three decimals: 128 gives 0.502 and 255 gives 1.000. to_chars
    // writes no terminating null, so the string below is built from the start and end pointers.
    auto const end = std::to_chars(alpha, alpha + sizeof alpha, c[3] / 255.0, std::chars_format::fixed, 3).ptr;
    return "window { background-color: rgba(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2])
        + "," + std::string(alpha, end) + "); }";
}

}
