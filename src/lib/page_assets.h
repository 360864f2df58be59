// The page's files, Brotli-compressed, as the asset generator compiled them in. The
// program links the table made from ui/; test builds link one made from a fixture page.
#pragma once

#include "shell/app_context.h"

#include <span>

std::span<shell::Asset const> page_assets();
