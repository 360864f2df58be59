#include "store/store_reader.h"
#include "base/text.h"
#include "store/token_protection.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// How a record treats keys it does not find: the defaults of `Data` and `Day` stand in,
// every other record needs all of its fields.
enum class Missing {
    takes_default,
    is_error,
};

struct Shape {
    std::string_view name;
    std::span<std::string_view const> fields;
    Missing missing;
};

constexpr std::array<std::string_view, 9> DATA_FIELDS { "days", "names", "overrides", "device_id", "session",
    "synced_at", "paused", "games", "onboarded" };
constexpr std::array<std::string_view, 11> DAY_FIELDS { "apps", "hours", "switches", "breaks", "deepMax",
    "deepCur", "first", "last", "away", "back", "restored" };
constexpr std::array<std::string_view, 7> RESTORED_FIELDS { "work", "play", "other", "switches", "breaks",
    "deepMax", "hours" };
constexpr std::array<std::string_view, 3> BUCKET_FIELDS { "work", "play", "other" };
constexpr std::array<std::string_view, 4> SESSION_FIELDS { "access_token", "refresh_token", "expires_at", "user" };
constexpr std::array<std::string_view, 2> USER_FIELDS { "id", "email" };

constexpr Shape DATA_SHAPE { "store", DATA_FIELDS, Missing::takes_default };
constexpr Shape DAY_SHAPE { "day", DAY_FIELDS, Missing::takes_default };
constexpr Shape RESTORED_SHAPE { "restored", RESTORED_FIELDS, Missing::is_error };
constexpr Shape BUCKET_SHAPE { "bucket", BUCKET_FIELDS, Missing::is_error };
constexpr Shape SESSION_SHAPE { "session", SESSION_FIELDS, Missing::is_error };
constexpr Shape USER_SHAPE { "user", USER_FIELDS, Missing::is_error };

// The digits of a JSON number as written, before any range is applied.
struct NumberText {
    bool negative = false;
    std::string_view digits;
    bool integer = true; // no fraction, no exponent
};

// Decimal digits (no sign, no leading zero unless alone) as an unsigned value, or nothing
// when it passes `limit`.
bool digits_value(std::string_view digits, std::uint64_t limit, std::uint64_t& out)
{
    std::uint64_t value = 0;
    for (char c : digits) {
        auto const d = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - d) / 10)
            return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool read_top(Data& data)
    {
        skip_space();
        if (!read_data(1, data))
            return false;
        skip_space();
        if (m_pos != m_text.size())
            return fail("text after the record");
        return true;
    }

    std::string error() const { return m_error + " at byte " + std::to_string(m_error_pos); }

private:
    bool fail(std::string_view why)
    {
        if (m_error.empty()) {
            m_error = why;
            m_error_pos = m_pos;
        }
        return false;
    }

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

    void skip_space()
    {
        while (m_pos < m_text.size()) {
            char const c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    bool expect(char c)
    {
        skip_space();
        if (peek() != c)
            return fail(std::string("expected '") + c + "'");
        ++m_pos;
        return true;
    }

    bool literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return fail("malformed value");
        m_pos += word.size();
        return true;
    }

    bool enter(int level)
    {
        if (level > STORE_MAX_DEPTH)
            return fail("nested too deep");
        ++m_pos;
        return true;
    }

    // Whether the next value is null; it is consumed when it is.
    bool take_null()
    {
        skip_space();
        if (peek() != 'n')
            return false;
        return literal("null");
    }

    bool read_hex4(std::uint32_t& out)
    {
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

    static void append_utf8(std::string& out, std::uint32_t cp)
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

    // A \u escape, joined with its partner when it is a surrogate; a lone surrogate is
    // refused as invalid UTF-8 would be.
    bool read_unicode_escape(std::string& out)
    {
        std::uint32_t cp = 0;
        if (!read_hex4(cp))
            return false;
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
    bool read_string(std::string& out)
    {
        out.clear();
        skip_space();
        if (peek() != '"')
            return fail("expected a string");
        ++m_pos;
        std::size_t run = m_pos;
        while (true) {
            if (at_end())
                return fail("unterminated string");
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
                --m_pos;
                return fail("bad escape");
            }
            run = m_pos;
        }
    }

    bool scan_digits()
    {
        auto const start = m_pos;
        while (!at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }

    // A number by the JSON grammar; fraction and exponent are noted, not evaluated.
    bool read_number_text(NumberText& out)
    {
        skip_space();
        out = {};
        if (peek() == '-') {
            out.negative = true;
            ++m_pos;
        }
        auto const start = m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (peek() >= '1' && peek() <= '9') {
            scan_digits();
        } else {
            return fail("expected a number");
        }
        out.digits = m_text.substr(start, m_pos - start);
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

    bool read_u64(std::uint64_t& out)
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

    bool read_i64(std::int64_t& out)
    {
        NumberText number;
        if (!read_number_text(number))
            return false;
        if (!number.integer)
            return fail("not an integer");
        std::uint64_t const limit = number.negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
        std::uint64_t value = 0;
        if (!digits_value(number.digits, limit, value))
            return fail("number out of range");
        out = number.negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
        return true;
    }

    bool read_bool(bool& out)
    {
        skip_space();
        if (peek() == 't') {
            out = true;
            return literal("true");
        }
        if (peek() == 'f') {
            out = false;
            return literal("false");
        }
        return fail("expected true or false");
    }

    // Any well-formed value in a place whose content is not kept.
    bool skip_value(int level)
    {
        skip_space();
        switch (peek()) {
        case '{': {
            if (!enter(level))
                return false;
            skip_space();
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            while (true) {
                if (!read_string(m_scratch) || !expect(':') || !skip_value(level + 1))
                    return false;
                skip_space();
                if (peek() == '}') {
                    ++m_pos;
                    return true;
                }
                if (!expect(','))
                    return false;
            }
        }
        case '[': {
            if (!enter(level))
                return false;
            skip_space();
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            while (true) {
                if (!skip_value(level + 1))
                    return false;
                skip_space();
                if (peek() == ']') {
                    ++m_pos;
                    return true;
                }
                if (!expect(','))
                    return false;
            }
        }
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

    // A map object; a key given twice is no error, the later value wins.
    template<typename Entry>
    bool read_map(int level, Entry&& entry)
    {
        skip_space();
        if (peek() != '{')
            return fail("expected an object");
        if (!enter(level))
            return false;
        skip_space();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        std::string key;
        while (true) {
            if (!read_string(key) || !expect(':') || !entry(std::move(key), level + 1))
                return false;
            skip_space();
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            if (!expect(','))
                return false;
        }
    }

    // A record as an object of its fields, or as an array of their values in declaration order.
    template<typename Field>
    bool read_record(int level, Shape const& shape, Field&& field)
    {
        skip_space();
        if (peek() == '{')
            return read_record_object(level, shape, field);
        if (peek() == '[')
            return read_record_array(level, shape, field);
        return fail("expected the " + std::string(shape.name) + " record");
    }

    template<typename Field>
    bool read_record_object(int level, Shape const& shape, Field& field)
    {
        if (!enter(level))
            return false;
        std::uint32_t seen = 0;
        std::vector<std::string> unknown;
        std::string key;
        skip_space();
        if (peek() == '}') {
            ++m_pos;
        } else {
            while (true) {
                if (!read_string(key) || !expect(':'))
                    return false;
                std::size_t index = 0;
                while (index < shape.fields.size() && shape.fields[index] != key)
                    ++index;
                if (index < shape.fields.size()) {
                    if (seen & (1u << index))
                        return fail("key \"" + key + "\" given twice");
                    seen |= 1u << index;
                    if (!field(index, level + 1))
                        return false;
                } else {
                    // Unknown keys are skipped, but a record still holds each key once.
                    for (auto const& other : unknown)
                        if (other == key)
                            return fail("key \"" + key + "\" given twice");
                    unknown.push_back(key);
                    if (!skip_value(level + 1))
                        return false;
                }
                skip_space();
                if (peek() == '}') {
                    ++m_pos;
                    break;
                }
                if (!expect(','))
                    return false;
            }
        }
        if (shape.missing == Missing::is_error) {
            for (std::size_t i = 0; i < shape.fields.size(); ++i)
                if (!(seen & (1u << i)))
                    return fail("the " + std::string(shape.name) + " record lacks \"" + std::string(shape.fields[i]) + "\"");
        }
        return true;
    }

    template<typename Field>
    bool read_record_array(int level, Shape const& shape, Field& field)
    {
        if (!enter(level))
            return false;
        std::size_t count = 0;
        skip_space();
        if (peek() == ']') {
            ++m_pos;
        } else {
            while (true) {
                if (count == shape.fields.size())
                    return fail("the " + std::string(shape.name) + " record has too many values");
                if (!field(count++, level + 1))
                    return false;
                skip_space();
                if (peek() == ']') {
                    ++m_pos;
                    break;
                }
                if (!expect(','))
                    return false;
            }
        }
        if (shape.missing == Missing::is_error && count < shape.fields.size())
            return fail("the " + std::string(shape.name) + " record has too few values");
        return true;
    }

    bool read_bucket(int level, Bucket& bucket)
    {
        return read_record(level, BUCKET_SHAPE, [&](std::size_t index, int) {
            switch (index) {
            case 0: return read_u64(bucket.work);
            case 1: return read_u64(bucket.play);
            default: return read_u64(bucket.other);
            }
        });
    }

    // An hour key is the text of a JSON integer from 0 to 255 (-0 is 0).
    bool parse_hour(std::string_view key, std::uint8_t& out)
    {
        std::string_view digits = key;
        bool const negative = !digits.empty() && digits.front() == '-';
        if (negative)
            digits.remove_prefix(1);
        bool well_formed = !digits.empty() && digits.size() <= 3 && (digits == "0" || digits.front() != '0');
        for (char c : digits)
            well_formed = well_formed && c >= '0' && c <= '9';
        std::uint64_t value = 0;
        if (!well_formed || !digits_value(digits, 255, value) || (negative && value != 0))
            return fail("bad hour key \"" + std::string(key) + "\"");
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    bool read_hours(int level, Hours& hours)
    {
        return read_map(level, [&](std::string key, int inner) {
            std::uint8_t hour = 0;
            Bucket bucket;
            if (!parse_hour(key, hour) || !read_bucket(inner, bucket))
                return false;
            hours.insert_or_assign(hour, bucket);
            return true;
        });
    }

    bool read_restored(int level, Restored& restored)
    {
        return read_record(level, RESTORED_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return read_u64(restored.work);
            case 1: return read_u64(restored.play);
            case 2: return read_u64(restored.other);
            case 3: return read_u64(restored.switches);
            case 4: return read_u64(restored.breaks);
            case 5: return read_u64(restored.deepMax);
            default: return read_hours(inner, restored.hours);
            }
        });
    }

    bool read_day(int level, Day& day)
    {
        return read_record(level, DAY_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0:
                return read_map(inner, [&](std::string key, int) {
                    std::uint64_t seconds = 0;
                    if (!read_u64(seconds))
                        return false;
                    day.apps.insert_or_assign(day.apps.end(), std::move(key), seconds);
                    return true;
                });
            case 1: return read_hours(inner, day.hours);
            case 2: return read_u64(day.switches);
            case 3: return read_u64(day.breaks);
            case 4: return read_u64(day.deepMax);
            case 5: return read_u64(day.deepCur);
            case 6: return read_i64(day.first);
            case 7: return read_i64(day.last);
            case 8: return read_u64(day.away);
            case 9: return read_i64(day.back);
            default:
                day.restored.reset();
                if (take_null())
                    return true;
                return read_restored(inner, day.restored.emplace());
            }
        });
    }

    bool read_user(int level, User& user)
    {
        return read_record(level, USER_SHAPE, [&](std::size_t index, int) {
            return read_string(index == 0 ? user.id : user.email);
        });
    }

    bool read_session(int level, Session& session)
    {
        return read_record(level, SESSION_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return read_string(session.access_token);
            case 1: return read_string(session.refresh_token);
            case 2: return read_i64(session.expires_at);
            default: return read_user(inner, session.user);
            }
        });
    }

    bool read_text_map(int level, std::map<std::string, std::string>& map)
    {
        return read_map(level, [&](std::string key, int) {
            std::string value;
            if (!read_string(value))
                return false;
            map.insert_or_assign(map.end(), std::move(key), std::move(value));
            return true;
        });
    }

    bool read_games(int level, std::set<std::string>& games)
    {
        skip_space();
        if (peek() != '[')
            return fail("expected an array");
        if (!enter(level))
            return false;
        skip_space();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        std::string name;
        while (true) {
            if (!read_string(name))
                return false;
            games.insert(games.end(), std::move(name));
            skip_space();
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            if (!expect(','))
                return false;
        }
    }

    bool read_data(int level, Data& data)
    {
        return read_record(level, DATA_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0:
                return read_map(inner, [&](std::string key, int day_level) {
                    Day day;
                    if (!read_day(day_level, day))
                        return false;
                    data.days.insert_or_assign(data.days.end(), std::move(key), std::move(day));
                    return true;
                });
            case 1: return read_text_map(inner, data.names);
            case 2: return read_text_map(inner, data.overrides);
            case 3: return read_string(data.device_id);
            case 4:
                data.session.reset();
                if (take_null())
                    return true;
                return read_session(inner, data.session.emplace());
            case 5: return read_i64(data.synced_at);
            case 6: return read_bool(data.paused);
            case 7: return read_games(inner, data.games);
            default: return read_bool(data.onboarded);
            }
        });
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
    std::size_t m_error_pos = 0;
    std::string m_scratch;
};

// Undoes the protection of a stored token; a plain one, as a store written without
// protection holds, is the token itself.
std::optional<std::string> stored_token(std::string const& stored, TokenProtection& protection)
{
    if (!protection.is_protected(stored))
        return stored;
    return protection.unprotect(stored);
}

}

Result<Data> read_store(std::string_view bytes, TokenProtection& protection)
{
    if (!is_valid_utf8(bytes))
        return fail("store: not valid UTF-8");
    Data data;
    Reader reader(bytes);
    if (!reader.read_top(data))
        return fail("store: " + reader.error());
    if (data.session) {
        auto access = stored_token(data.session->access_token, protection);
        auto refresh = access ? stored_token(data.session->refresh_token, protection) : std::nullopt;
        // A token that cannot be undone signs the user out; the days, names and overrides stay.
        if (access && refresh) {
            data.session->access_token = std::move(*access);
            data.session->refresh_token = std::move(*refresh);
        } else {
            data.session.reset();
        }
    }
    return data;
}
