// A strict JSON reader over one text (RFC 8259 and no more), with a depth limit, and the
// pieces a record reader is built from: maps, arrays and records given as an object of
// their fields or as an array of their values. Errors stop the read and keep the first cause.
// The text must have been checked as UTF-8 first; strings are not checked again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a record treats the fields it is not given.
enum class Missing {
    takes_default,
    is_error,
};

// A record's fields in declaration order (at most 32).
struct RecordShape {
    std::string_view name;
    std::span<std::string_view const> fields;
    Missing missing;
};

class StrictJson {
public:
    // Containers nest at most this deep; the top-level value is level 1.
    static constexpr int MAX_DEPTH = 127;

    explicit StrictJson(std::string_view text)
        : m_text(text)
    {
    }

    bool fail(std::string_view why);
    // The first cause of failure and where it was found.
    std::string error() const;

    // After the top-level value: only white space may follow.
    bool at_end_of_text();
    // Whether the next value is null; it is consumed when it is.
    bool take_null();
    bool read_string(std::string& out);
    // Integers only: a fraction or an exponent is refused, also 5.0 and 1e3; -0 reads as 0.
    bool read_u64(std::uint64_t& out);
    bool read_i64(std::int64_t& out);
    bool read_bool(bool& out);
    // Any well-formed value whose content is not kept.
    bool skip_value(int level);

    // An object of any keys; a key given twice is no error, each is handed on in turn.
    // `entry(key, level)` reads the value, at the given level.
    template<typename Entry>
    bool read_map(int level, Entry&& entry)
    {
        if (!open('{', "expected an object", level))
            return false;
        std::string key;
        return read_members('}', [&] { return read_string(key) && expect(':') && entry(std::move(key), level + 1); });
    }

    // An array; `element(level)` reads each value.
    template<typename Element>
    bool read_array(int level, Element&& element)
    {
        if (!open('[', "expected an array", level))
            return false;
        return read_members(']', [&] { return element(level + 1); });
    }

    // A record, as an object (each field at most once; unknown keys skipped, but also only
    // once) or as an array of its values in declaration order (never more values than
    // fields). `field(index, level)` reads the value of a field.
    template<typename Field>
    bool read_record(int level, RecordShape const& shape, Field&& field)
    {
        skip_space();
        if (peek() == '[')
            return read_record_array(level, shape, field);
        if (peek() != '{')
            return fail("expected the " + std::string(shape.name) + " record");
        return read_record_object(level, shape, field);
    }

private:
    struct NumberText {
        bool negative = false;
        std::string_view digits;
        bool integer = true;
    };

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
    void skip_space();
    bool expect(char c);
    bool literal(std::string_view word);
    // Consumes the opening bracket of a container at `level`.
    bool open(char bracket, std::string_view otherwise, int level);
    bool read_hex4(std::uint32_t& out);
    bool read_unicode_escape(std::string& out);
    bool scan_digits();
    bool read_number_text(NumberText& out);

    // The members of an opened container up to `close`, comma-separated, each read by `each`.
    template<typename Each>
    bool read_members(char close, Each&& each)
    {
        skip_space();
        if (peek() == close) {
            ++m_pos;
            return true;
        }
        while (true) {
            if (!each())
                return false;
            skip_space();
            if (peek() == close) {
                ++m_pos;
                return true;
            }
            if (!expect(','))
                return false;
        }
    }

    template<typename Field>
    bool read_record_object(int level, RecordShape const& shape, Field& field)
    {
        if (!open('{', "expected an object", level))
            return false;
        std::uint32_t seen = 0;
        std::vector<std::string> unknown;
        std::string key;
        bool const read = read_members('}', [&] {
            if (!read_string(key) || !expect(':'))
                return false;
            std::size_t index = 0;
            while (index < shape.fields.size() && shape.fields[index] != key)
                ++index;
            if (index == shape.fields.size()) {
                for (auto const& other : unknown)
                    if (other == key)
                        return fail("key \"" + key + "\" given twice");
                unknown.push_back(key);
                return skip_value(level + 1);
            }
            if (seen & (1u << index))
                return fail("key \"" + key + "\" given twice");
            seen |= 1u << index;
            return field(index, level + 1);
        });
        if (!read)
            return false;
        if (shape.missing == Missing::is_error) {
            for (std::size_t i = 0; i < shape.fields.size(); ++i)
                if (!(seen & (1u << i)))
                    return fail("the " + std::string(shape.name) + " record lacks \"" + std::string(shape.fields[i]) + "\"");
        }
        return true;
    }

    template<typename Field>
    bool read_record_array(int level, RecordShape const& shape, Field& field)
    {
        if (!open('[', "expected an array", level))
            return false;
        std::size_t count = 0;
        bool const read = read_members(']', [&] {
            if (count == shape.fields.size())
                return fail("the " + std::string(shape.name) + " record has too many values");
            return field(count++, level + 1);
        });
        if (!read)
            return false;
        if (shape.missing == Missing::is_error && count < shape.fields.size())
            return fail("the " + std::string(shape.name) + " record has too few values");
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
    std::size_t m_error_pos = 0;
    std::string m_scratch;
};
