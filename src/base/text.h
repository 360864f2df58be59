// UTF-8 text helpers shared by every folder: validity, repair, code-point cuts, and
// locale-independent Unicode case and white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Bytes made valid UTF-8: each maximal invalid subpart becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Number of code points of valid UTF-8.
std::size_t utf8_length(std::string_view text);

// The first `max_chars` code points of valid UTF-8 (the whole text when shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

// Full Unicode lower-casing in the root locale (never the user's locale).
std::string lower_unicode(std::string_view text);

// White space (the Unicode White_Space property) removed from both ends.
std::string_view trim_unicode(std::string_view text);

// A-Z made a-z; every other byte kept.
std::string ascii_lower(std::string_view text);

// Equal ignoring ASCII case: same length, A-Z equal a-z, every other byte identical.
bool ascii_iequals(std::string_view a, std::string_view b);
