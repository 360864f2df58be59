// The page's configured security policy. The bridge speaks through script messages and
// needs no connection, so the page may connect nowhere.
#pragma once

#include <string_view>

inline constexpr std::string_view CONTENT_SECURITY_POLICY
    = "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
      "img-src 'self' data: blob:; script-src 'self'; connect-src 'none'";
