#include "lib/app_context.h"
#include "lib/content_security_policy.h"

#include <png.h>

#include <cstdint>
#include <span>

// The bytes of icons/128x128.png, compiled in by the build.
extern std::span<std::uint8_t const> const DEFAULT_ICON_PNG;

std::optional<shell::Icon> default_window_icon()
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, DEFAULT_ICON_PNG.data(), DEFAULT_ICON_PNG.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    shell::Icon icon;
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

shell::AppContext app_context(std::span<shell::Asset const> assets)
{
    shell::WindowConfig main;
    main.label = "main";
    main.page = "index.html";
    main.title = std::string(PRODUCT_NAME);
    main.width = 440;
    main.height = 820;
    main.min_width = 400;
    main.min_height = 640;
    main.resizable = true;
    main.maximizable = false;
    main.minimizable = true;
    main.closable = true;
    main.visible = false;
    main.decorations = false;
    main.shadow = true;
    main.focus = true;
    main.dark_theme = true;
    main.background[0] = 0x0E;
    main.background[1] = 0x10;
    main.background[2] = 0x13;
    main.background[3] = 0xFF;
    main.zoom_hotkeys = false;
    main.devtools = false;
    main.drag_drop = true;

    shell::AppContext context;
    context.product_name = std::string(PRODUCT_NAME);
    context.version = std::string(APP_VERSION);
    context.identifier = std::string(APP_IDENTIFIER);
    context.description = "ORVEN - counts time in desktop programs (Focus / Load / Rest)";
    context.windows.push_back(std::move(main));
    context.assets = assets;
    context.csp = std::string(CONTENT_SECURITY_POLICY);
    context.default_icon = default_window_icon();
    return context;
}
