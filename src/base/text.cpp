/*
 * Checks, repairs, measures, cuts, trims and lower-cases UTF-8 text. Validation and repair share
 * valid_sequence_at, which judges one sequence at a time and tells how far to skip when it is
 * broken. Counting and cutting look only at lead bytes and so rely on valid input. ICU supplies
 * the Unicode case and white space rules, with shortcuts for ASCII.
 */
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace {

// The White_Space property; ASCII is answered without ICU's tables, which a caller that
// comes once a second meets cold.
bool white_space(UChar32 c)
{
    if (c >= 0 && c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    // ICU's macros report an ill-formed sequence as a negative value; it is no white space, so
    // trimming stops there.
    return c >= 0 && u_isUWhiteSpace(c);
}

// Length of the valid sequence at `i`, or 0 with `bad` = the length of its maximal invalid subpart.
std::size_t valid_sequence_at(std::string_view s, std::size_t i, std::size_t& bad)
{
    auto const b0 = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    // Only the second byte has narrower bounds. Higher minimums after E0 and F0 shut out overlong
    // forms, a lower maximum after ED shuts out surrogates, and one after F4 keeps the value
    // within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upward can start nothing; `bad` stays 1.
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        auto const b = static_cast<unsigned char>(s[i + k]);
        unsigned char const l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return 0;
        // Counts the bytes that fitted so far. E2 82 at the end of the text leaves 2 here, so the
        // pair is replaced by one U+FFFD.
        bad = k + 1;
    }
    return need + 1;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        // Most text is ASCII: pass eight such bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // A set high bit in any of the eight bytes means non-ASCII, whatever the machine's
            // byte order.
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        // The fast loop may have used up the text, and the next call reads the byte at `i`
        // unconditionally.
        if (i >= bytes.size())
            break;
        auto n = valid_sequence_at(bytes, i, bad);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string sanitize_utf8(std::string_view bytes)
{
    // Nearly every text is valid already, and is copied whole.
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess: a replacement takes three bytes, so a broken text can grow.
    out.reserve(bytes.size());
    std::size_t i = 0, bad = 0;
    while (i < bytes.size()) {
        auto n = valid_sequence_at(bytes, i, bad);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // A maximal subpart ends before the byte that broke it.
            i += bad;
        }
    }
    return out;
}

std::size_t utf8_length(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls on the lead byte of the first character too many, so no character is
            // split. With a limit of 2, "éab" is cut at byte 3.
            if (chars == max_chars)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

std::string lower_unicode(std::string_view text)
{
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
    if (ascii)
        return ascii_lower(text);
    // The result may differ in length from the input: U+0130 becomes an i and a combining dot.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string_view trim_unicode(std::string_view text)
{
    auto const* s = reinterpret_cast<uint8_t const*>(text.data());
    auto const len = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < len) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, len, c);
        if (!white_space(c))
            break;
        start = next;
    }
    int32_t end = len;
    // Stops at `start`, so a text of nothing but white space gives an empty view.
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, start, prev, c);
        if (!white_space(c))
            break;
        end = prev;
    }
    // The result points into the caller's text and lives no longer than it.
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}
