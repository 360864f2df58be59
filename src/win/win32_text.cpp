#include "win/win32_text.h"

#include <cstring>

namespace {

constexpr std::size_t DESCRIPTION_MAX_CHARS = 60;
constexpr char32_t REPLACEMENT = 0xFFFD;

std::u32string code_points(std::u16string_view units)
{
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t const u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += REPLACEMENT;
        } else {
            out += u;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The White_Space property of Unicode.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string utf8_of(std::u32string_view points)
{
    std::string out;
    out.reserve(points.size());
    for (char32_t c : points)
        append_utf8(out, c);
    return out;
}

}

std::string utf8_from_utf16(std::u16string_view units)
{
    return utf8_of(code_points(units));
}

std::u16string utf16_from_utf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto const b = static_cast<unsigned char>(text[i]);
        int const extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::optional<std::string> description_text(std::u16string_view units)
{
    auto points = code_points(units);
    while (!points.empty() && points.back() == 0)
        points.pop_back();
    std::u32string_view view(points);
    while (!view.empty() && is_white_space(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && is_white_space(view.back()))
        view.remove_suffix(1);
    if (view.empty())
        return std::nullopt;
    return utf8_of(view.substr(0, DESCRIPTION_MAX_CHARS));
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> translation_pairs(void const* table, unsigned table_bytes)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    if (table && table_bytes > 3) {
        std::uint32_t first = 0;
        std::memcpy(&first, table, sizeof first);
        pairs.emplace_back(static_cast<std::uint16_t>(first & 0xFFFF), static_cast<std::uint16_t>(first >> 16));
    }
    // US English in Unicode is tried even when the table named it already.
    pairs.emplace_back(0x0409, 0x04B0);
    return pairs;
}

std::u16string description_sub_block(std::uint16_t language, std::uint16_t code_page)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    std::u16string block = u"\\StringFileInfo\\";
    for (std::uint16_t value : { language, code_page })
        for (int shift = 12; shift >= 0; shift -= 4)
            block += digits[(value >> shift) & 0xF];
    block += u"\\FileDescription";
    return block;
}

std::uint64_t idle_seconds_between(std::uint32_t now_tick, std::uint32_t input_tick)
{
    // Unsigned 32-bit subtraction wraps as the tick count does after 49.7 days.
    return static_cast<std::uint32_t>(now_tick - input_tick) / 1000;
}
