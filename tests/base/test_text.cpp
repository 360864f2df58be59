#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Text, utf8_validity_follows_the_strict_definition)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool valid;
    } const cases[] = {
        { "ascii", "hello", true },
        { "thai", "\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99", true },
        { "four-byte emoji", "\xF0\x9F\x94\xA5", true },
        { "overlong slash", "\xC0\xAF", false },
        { "overlong three-byte", "\xE0\x80\xAF", false },
        { "lone surrogate", "\xED\xA0\x80", false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "truncated sequence", "\xE0\xB8", false },
        { "stray continuation", "a\x80" "b", false },
        { "byte FF", "\xFF", false },
        { "empty", "", true },
        // Long ASCII runs are passed a word at a time: a bad byte must still be found
        // anywhere in or after such a run.
        { "bad byte after sixteen ascii", "abcdefghijklmnop\xFF", false },
        { "bad byte inside a word", "abcdefgh" "abc\x80" "defgh", false },
        { "sequence split across a word", "abcdefg\xE0\xB8\x87" "abcdefgh", true },
        { "truncated at the very end", "abcdefghabcdefgh\xE0\xB8", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Text, sanitize_replaces_each_maximal_invalid_subpart)
{
    struct Case {
        char const* name;
        std::string in;
        std::string out;
    } const cases[] = {
        { "valid unchanged", "abc\xE0\xB8\x87", "abc\xE0\xB8\x87" },
        { "latin-1 byte", "caf\xE9", "caf\xEF\xBF\xBD" },
        { "truncated three-byte then ascii", "\xE0\xB8" "x", "\xEF\xBF\xBD" "x" },
        { "two stray bytes give two replacements", "\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "surrogate gives three", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.name;
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.in))) << c.name;
    }
}

TEST(Text, prefix_counts_code_points_not_bytes)
{
    std::string thai = "\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99"; // three characters
    EXPECT_EQ(utf8_length(thai), 3u);
    EXPECT_EQ(utf8_prefix(thai, 2), thai.substr(0, 6));
    EXPECT_EQ(utf8_prefix(thai, 3), thai);
    EXPECT_EQ(utf8_prefix(thai, 10), thai);
    EXPECT_EQ(utf8_prefix("abc", 0), "");
}

TEST(Text, lower_casing_is_full_unicode_and_locale_free)
{
    EXPECT_EQ(lower_unicode("WINWORD"), "winword");
    EXPECT_EQ(lower_unicode("\xC3\x89" "COLE"), "\xC3\xA9" "cole");         // ÉCOLE
    // Full casing knows the final sigma: ΟΔΟΣ -> οδος.
    EXPECT_EQ(lower_unicode("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
    // The root locale keeps dotted I: I -> i even where a Turkish locale would not.
    EXPECT_EQ(lower_unicode("I"), "i");
    EXPECT_EQ(lower_unicode("\xC4\xB0"), "i\xCC\x87"); // İ -> i + combining dot (full mapping)
}

TEST(Text, trim_removes_unicode_white_space_at_both_ends)
{
    EXPECT_EQ(trim_unicode("  Visual Studio Code \t\n"), "Visual Studio Code");
    EXPECT_EQ(trim_unicode("\xE3\x80\x80" "Code" "\xC2\xA0"), "Code"); // ideographic space, no-break space
    EXPECT_EQ(trim_unicode("\xE2\x80\x83"), "");
    EXPECT_EQ(trim_unicode("a b"), "a b");
    // In ASCII, the property holds for tab, line feed, vertical tab, form feed, carriage
    // return and space, and for nothing else.
    for (int c = 0; c < 0x80; ++c) {
        bool const white = c == ' ' || (c >= 0x09 && c <= 0x0D);
        std::string const text = std::string(1, static_cast<char>(c)) + "x" + static_cast<char>(c);
        EXPECT_EQ(trim_unicode(text), white ? "x" : text) << "code point " << c;
    }
}

TEST(Text, ascii_case_insensitive_equality_touches_only_ascii_letters)
{
    EXPECT_TRUE(ascii_iequals("Chrome", "cHROME"));
    EXPECT_FALSE(ascii_iequals("chrome", "chrome "));
    EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9")); // É vs é are not ASCII
    EXPECT_TRUE(ascii_iequals("", ""));
}
