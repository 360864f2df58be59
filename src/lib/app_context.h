// The program's fixed configuration for the shell: identity, the window "main", the
// page's files with their policy, and the default window icon.
#pragma once

#include "shell/app_context.h"

#include <span>
#include <string_view>

inline constexpr std::string_view APP_IDENTIFIER = "app.orven.desktop";
inline constexpr std::string_view PRODUCT_NAME = "ORVEN";
inline constexpr std::string_view APP_VERSION = "0.3.9";

// The page's files as the build compiled them in (see page_assets.h).
shell::AppContext app_context(std::span<shell::Asset const> assets);

// The default window icon, decoded from the PNG compiled into the program.
std::optional<shell::Icon> default_window_icon();
