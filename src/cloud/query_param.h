// One parameter of a URL's query string, decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The first "name=value" piece whose name matches byte for byte, its value decoded ("+" is
// a space, "%XX" a byte, a lone "%" stays) and made valid UTF-8; none when no piece matches.
// A piece without "=" never matches.
std::optional<std::string> query_param(std::string_view query, std::string_view name);
