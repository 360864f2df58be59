#include "win/win32_text.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Utf8FromUtf16, replaces_unpaired_surrogates)
{
    struct Case {
        char const* name;
        std::u16string units;
        std::string text;
    };
    Case const cases[] = {
        { "ASCII path", u"C:\\Tools\\Tool.exe", "C:\\Tools\\Tool.exe" },
        { "Thai", u"\u0E42\u0E1B\u0E23", "\xE0\xB9\x82\xE0\xB8\x9B\xE0\xB8\xA3" },
        { "a pair is one character", u"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z" },
        { "lone high surrogate", std::u16string { u'a', char16_t(0xD83D), u'b' }, "a\xEF\xBF\xBD" "b" },
        { "lone low surrogate", std::u16string { char16_t(0xDE00), u'x' }, "\xEF\xBF\xBDx" },
        { "high surrogate at the end", std::u16string { u'x', char16_t(0xD800) }, "x\xEF\xBF\xBD" },
        { "two high surrogates", std::u16string { char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00) }, "\xEF\xBF\xBD\xF0\x90\x80\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_from_utf16(c.units), c.text);
    }
    // Valid text survives the way there and back.
    for (std::string text : { "C:\\\xE0\xB8\x81\\a.exe", "\xF0\x9F\x98\x80", "plain" })
        EXPECT_EQ(utf8_from_utf16(utf16_from_utf8(text)), text);
}

TEST(DescriptionText, trims_and_cuts_the_stored_description)
{
    struct Case {
        char const* name;
        std::u16string units;
        std::optional<std::string> text;
    };
    std::u16string const eighty = u"  " + std::u16string(80, u'd') + u"  ";
    Case const cases[] = {
        { "with its terminating NUL", std::u16string(u"Tool Suite\0", 11), "Tool Suite" },
        { "several NULs at the end", std::u16string(u"Tool\0\0\0", 7), "Tool" },
        { "white space at both ends", u"\t Editor \u3000", "Editor" },
        { "only white space and NULs", std::u16string(u"  \u00A0\0\0", 5), std::nullopt },
        { "only NULs", std::u16string(u"\0\0", 2), std::nullopt },
        { "80 characters keep 60", eighty, std::string(60, 'd') },
        { "a pair counts as one character", std::u16string(59, u'x') + u"\xD83D\xDE00" + u"yz", std::string(59, 'x') + "\xF0\x9F\x98\x80" },
        { "inner spaces stay", u"My  Tool", "My  Tool" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(description_text(c.units), c.text);
    }
}

TEST(TranslationPairs, tries_the_table_first_then_us_english)
{
    using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    std::uint16_t const thai[] = { 0x041E, 0x04B0, 0x0409, 0x04E4 };
    std::uint16_t const english[] = { 0x0409, 0x04B0 };
    EXPECT_EQ(translation_pairs(thai, sizeof thai), (Pairs { { 0x041E, 0x04B0 }, { 0x0409, 0x04B0 } }));
    EXPECT_EQ(translation_pairs(english, sizeof english), (Pairs { { 0x0409, 0x04B0 }, { 0x0409, 0x04B0 } }));
    EXPECT_EQ(translation_pairs(thai, 3), (Pairs { { 0x0409, 0x04B0 } }));
    EXPECT_EQ(translation_pairs(nullptr, 0), (Pairs { { 0x0409, 0x04B0 } }));

    EXPECT_EQ(description_sub_block(0x0409, 0x04B0), u"\\StringFileInfo\\040904b0\\FileDescription");
    EXPECT_EQ(description_sub_block(0x041E, 0x04E4), u"\\StringFileInfo\\041e04e4\\FileDescription");
    EXPECT_EQ(description_sub_block(0x0007, 0xFFFF), u"\\StringFileInfo\\0007ffff\\FileDescription");
}

TEST(IdleSecondsBetween, wraps_around_with_the_tick_count)
{
    struct Case {
        char const* name;
        std::uint32_t now;
        std::uint32_t input;
        std::uint64_t seconds;
    };
    Case const cases[] = {
        { "just now", 5000, 5000, 0 },
        { "rounded down", 5999, 5000, 0 },
        { "one second", 6000, 5000, 1 },
        { "after the wrap", 1500, 0xFFFFFC18u, 2 }, // 1000 ms before the wrap, 1500 after
        { "input at the very top", 0, 0xFFFFFFFFu, 0 },
        { "longest", 0xFFFFFFFFu, 0, 4'294'967 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idle_seconds_between(c.now, c.input), c.seconds);
    }
}
