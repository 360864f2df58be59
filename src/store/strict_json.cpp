/*
 * Parses JSON in a single forward pass, with one position, m_pos, that the methods move along the
 * text. They skip white space before a value, look at its first character to choose a path, and
 * return false through fail() when the text breaks a rule. The first failure is kept with its byte
 * position, and nothing rewinds to try again, so a caller has to stop at the first false. The text
 * must have been checked as UTF-8 beforehand.
 */
#include "store/strict_json.h"

#include <cstdint>

namespace {

// Decimal digits (no sign, no leading zero unless alone) as a value up to `limit`.
bool digits_value(std::string_view digits, std::uint64_t limit, std::uint64_t& out)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        auto const d = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + d <= limit without computing the product, which could wrap. With
        // UINT64_MAX as the limit and 1844674407370955161 read so far, a 5 still fits and a 6 is
        // refused. The limit must be at least 9, or limit - d would wrap itself.
        if (value > (limit - d) / 10)
            return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

// Writes one to four bytes by the size of the code point: 0xE9 becomes C3 A9. Surrogates are not
// checked for here; read_unicode_escape has refused or joined them before the call.
void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}

// Returns false so that callers can fail and return in one step. Later calls change nothing, so
// the message names the original cause and not what followed from it while the calls unwind.
bool StrictJson::fail(std::string_view why)
{
    if (m_error.empty()) {
        m_error = why;
        m_error_pos = m_pos;
    }
    return false;
}

std::string StrictJson::error() const
{
    return m_error + " at byte " + std::to_string(m_error_pos);
}

// White space after the value is accepted, anything else is an error.
bool StrictJson::at_end_of_text()
{
    skip_space();
    return at_end() || fail("text after the value");
}

// Only space, tab, line feed and carriage return count as white space.
void StrictJson::skip_space()
{
    while (m_pos < m_text.size()) {
        char const c = m_text[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++m_pos;
    }
}

bool StrictJson::expect(char c)
{
    skip_space();
    if (peek() != c)
        return fail(std::string("expected '") + c + "'");
    ++m_pos;
    return true;
}

bool StrictJson::literal(std::string_view word)
{
    // What follows the word is not looked at: "nullx" passes here and leaves the x to whatever
    // reads next.
    if (m_text.substr(m_pos, word.size()) != word)
        return fail("malformed value");
    m_pos += word.size();
    return true;
}

bool StrictJson::open(char bracket, std::string_view otherwise, int level)
{
    skip_space();
    if (peek() != bracket)
        return fail(otherwise);
    // Limits the nesting, and with it the recursion of skip_value, so that a long run of brackets
    // cannot use up the stack.
    if (level > MAX_DEPTH)
        return fail("nested too deep");
    ++m_pos;
    return true;
}

// False has two meanings: another value stands here and no error is set, or a word starting with n
// is malformed and the error is recorded. Either way the position stays at that value, so the
// caller can go on to read it as something else.
bool StrictJson::take_null()
{
    skip_space();
    if (peek() != 'n')
        return false;
    return literal("null");
}

bool StrictJson::read_hex4(std::uint32_t& out)
{
    // Checked once for all four digits, so the loop can index the text without a test of its own.
    if (m_pos + 4 > m_text.size())
        return fail("short \\u escape");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        char const c = m_text[m_pos++];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return fail("bad \\u escape");
    }
    out = value;
    return true;
}

// A \u escape, joined with its partner when it is a surrogate; a lone surrogate is
// refused as invalid UTF-8 would be.
bool StrictJson::read_unicode_escape(std::string& out)
{
    std::uint32_t cp = 0;
    if (!read_hex4(cp))
        return false;
    // A low surrogate may only come second, where the code below takes it together with the high
    // one; met first, it has no partner.
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return fail("lone surrogate escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (m_text.substr(m_pos, 2) != "\\u")
            return fail("lone surrogate escape");
        m_pos += 2;
        std::uint32_t low = 0;
        if (!read_hex4(low))
            return false;
        if (low < 0xDC00 || low > 0xDFFF)
            return fail("lone surrogate escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
}

// The bytes were checked as UTF-8 before parsing, so only escapes and control
// characters need a look here.
bool StrictJson::read_string(std::string& out)
{
    out.clear();
    skip_space();
    if (peek() != '"')
        return fail("expected a string");
    ++m_pos;
    // Start of the stretch not yet copied. Plain characters only move m_pos, and the stretch is
    // appended in one go at an escape or at the closing quote.
    std::size_t run = m_pos;
    while (true) {
        if (at_end())
            return fail("unterminated string");
        // Unsigned, so that bytes from 0x80 up, which belong to non-ASCII characters, are not
        // taken for control characters below 0x20.
        auto const c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            out.append(m_text.substr(run, m_pos - run));
            ++m_pos;
            return true;
        }
        if (c < 0x20)
            return fail("control character in a string");
        if (c != '\\') {
            ++m_pos;
            continue;
        }
        out.append(m_text.substr(run, m_pos - run));
        ++m_pos;
        char const e = peek();
        ++m_pos;
        switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
            if (!read_unicode_escape(out))
                return false;
            break;
        default:
            // Steps back so that the error position is that of the character after the backslash.
            --m_pos;
            return fail("bad escape");
        }
        // The next stretch starts behind the whole escape, which for a surrogate pair is twelve
        // characters long.
        run = m_pos;
    }
}

bool StrictJson::scan_digits()
{
    auto const start = m_pos;
    while (!at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
        ++m_pos;
    return m_pos > start;
}

// A number by the JSON grammar; fraction and exponent are noted, not evaluated.
bool StrictJson::read_number_text(NumberText& out)
{
    skip_space();
    out = {};
    if (peek() == '-') {
        out.negative = true;
        ++m_pos;
    }
    auto const start = m_pos;
    // A leading zero stands alone: of "012" only the 0 is taken, and the 12 is left for the next
    // read to refuse.
    if (peek() == '0') {
        ++m_pos;
    } else if (peek() >= '1' && peek() <= '9') {
        scan_digits();
    } else {
        return fail("expected a number");
    }
    out.digits = m_text.substr(start, m_pos - start);
    // At least one digit must follow the point. "1.0" is well formed but no longer counts as an
    // integer, so read_u64 and read_i64 refuse it, as they do "1e3".
    if (peek() == '.') {
        ++m_pos;
        out.integer = false;
        if (!scan_digits())
            return fail("malformed number");
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_pos;
        out.integer = false;
        if (peek() == '+' || peek() == '-')
            ++m_pos;
        if (!scan_digits())
            return fail("malformed number");
    }
    return true;
}

bool StrictJson::read_u64(std::uint64_t& out)
{
    NumberText number;
    if (!read_number_text(number))
        return false;
    if (!number.integer)
        return fail("not an integer");
    std::uint64_t value = 0;
    if (!digits_value(number.digits, UINT64_MAX, value))
        return fail("number out of range");
    // -0 reads as 0; any other negative value is out of range.
    if (number.negative && value != 0)
        return fail("number out of range");
    out = value;
    return true;
}

bool StrictJson::read_i64(std::int64_t& out)
{
    NumberText number;
    if (!read_number_text(number))
        return false;
    if (!number.integer)
        return fail("not an integer");
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus.
    std::uint64_t const limit = number.negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    std::uint64_t value = 0;
    if (!digits_value(number.digits, limit, value))
        return fail("number out of range");
    // Negated while unsigned, because the lowest value has no positive counterpart in int64_t. For
    // -5, 0 - 5 wraps to 2^64 - 5, which converts to -5.
    out = number.negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return true;
}

bool StrictJson::read_bool(bool& out)
{
    skip_space();
    if (peek() == 't') {
        // Set before the word is checked, so after a failure `out` may have changed and must not
        // be used.
        out = true;
        return literal("true");
    }
    if (peek() == 'f') {
        out = false;
        return literal("false");
    }
    return fail("expected true or false");
}

// Reads a value and drops it, still holding it to the grammar, so a malformed one fails. Numbers
// are not checked for range or kind: 1.5 and 1e999 pass. A character that starts no value ends up
// in the number branch and is reported as "expected a number".
bool StrictJson::skip_value(int level)
{
    skip_space();
    switch (peek()) {
    case '{':
        return read_map(level, [&](std::string, int inner) { return skip_value(inner); });
    case '[':
        return read_array(level, [&](int inner) { return skip_value(inner); });
    case '"':
        return read_string(m_scratch);
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default: {
        NumberText number;
        return read_number_text(number);
    }
    }
}
