// The pure parts of the Win32 queries: UTF-16 text, version-resource names and the tick
// arithmetic. Built on Linux too, so its rules are tested on both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);

// Valid UTF-8 as UTF-16 units.
std::u16string utf16_from_utf8(std::string_view text);

// A description as the version resource holds it: NULs removed from the end, white space
// trimmed at both ends, then its first 60 characters; nothing when no text remains.
std::optional<std::string> description_text(std::u16string_view units);

// (language, code page) pairs to try: the first entry of the translation table when it
// holds one (its bytes, as VerQueryValueW hands them out), then always 0409/04B0.
std::vector<std::pair<std::uint16_t, std::uint16_t>> translation_pairs(void const* table, unsigned table_bytes);

// "\StringFileInfo\<language><code page>\FileDescription", in lower-case hexadecimal.
std::u16string description_sub_block(std::uint16_t language, std::uint16_t code_page);

// Whole seconds between two tick counts of milliseconds, across their wrap-around.
std::uint64_t idle_seconds_between(std::uint32_t now_tick, std::uint32_t input_tick);
