/*
 * Checks the exact bytes write_store produces and that read_store takes them back. One well-filled
 * record serves the exact-text, null-session and round-trip tests, while the others build small
 * records aimed at a single rule: key order, escaping or the repair of invalid UTF-8. The test
 * protection turns the same token into the same text each time, which lets whole outputs be
 * compared literally.
 */
#include "store/store_reader.h"
#include "store/store_writer.h"
#include "support/test_token_protection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

// One record that touches every field, escape and ordering rule of the writer.
Data full_record()
{
    Data data;
    auto& day = data.days["2025-03-01"];
    day.apps = { { "Code", 3600 }, { "a\"b\\c/d", 5 }, { "ไทย🎮", 7 } };
    // Listed out of order. Hours sort as numbers, so 9 is written before 10, although as text "10"
    // would come before "9".
    day.hours = { { 10, { 4, 5, 6 } }, { 9, { 1, 2, 3 } }, { 24, { 0, 0, 1 } } };
    // deepCur is left unset in this day: the expected text shows it written as 0, so a default
    // number is not omitted.
    day.switches = 12;
    day.breaks = 3;
    day.deepMax = 1500;
    day.first = 1740800000;
    day.last = 1740850000;
    day.away = 600;
    day.back = -5;

    // The second day carries "restored" and the first does not, so one text shows the key both
    // present and left out.
    auto& synced = data.days["2025-03-02"];
    synced.first = std::numeric_limits<std::int64_t>::min();
    synced.last = std::numeric_limits<std::int64_t>::max();
    // The largest unsigned value has to be written in full; passing through a signed or floating
    // type would change it.
    synced.restored = Restored { std::numeric_limits<std::uint64_t>::max(), 2, 3, 4, 5, 6, { { 0, { 7, 8, 9 } } } };

    data.names = { { "Code", "Visual Studio Code" }, { "ctl", "tab\there\nnl\r\b\f\x01\x1f end" } };
    data.overrides = { { "steam", "play" }, { "code", "work" } };
    data.device_id = "0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b";
    // The refresh token is empty on purpose. It is still protected and comes out as "test1:" with
    // nothing behind it, not as an empty string.
    data.session = Session { "acc", "", 1740900000000, { "u-1", "a@b.th" } };
    data.synced_at = -1;
    data.paused = true;
    // Given in reverse; the expected text has "aaa" first.
    data.games = { "hl2", "aaa" };
    data.onboarded = true;
    return data;
}

}

TEST(StoreWriter, default_record_has_every_top_level_key_in_declaration_order)
{
    TestTokenProtection protection;
    // An absent session is written as null, unlike an absent "restored" in a day, which has no key
    // at all.
    EXPECT_EQ(write_store(Data {}, protection),
        R"({"days":{},"names":{},"overrides":{},"device_id":"","session":null,"synced_at":0,"paused":false,"games":[],"onboarded":false})");
}

TEST(StoreWriter, writes_the_exact_compact_form)
{
    TestTokenProtection protection;
    std::string const expected = R"({"days":{"2025-03-01":{"apps":{"Code":3600,"a\"b\\c/d":5,"ไทย🎮":7},)"
                                 R"("hours":{"9":{"work":1,"play":2,"other":3},"10":{"work":4,"play":5,"other":6},"24":{"work":0,"play":0,"other":1}},)"
                                 R"("switches":12,"breaks":3,"deepMax":1500,"deepCur":0,"first":1740800000,"last":1740850000,"away":600,"back":-5},)"
                                 R"("2025-03-02":{"apps":{},"hours":{},"switches":0,"breaks":0,"deepMax":0,"deepCur":0,)"
                                 R"("first":-9223372036854775808,"last":9223372036854775807,"away":0,"back":0,)"
                                 R"("restored":{"work":18446744073709551615,"play":2,"other":3,"switches":4,"breaks":5,"deepMax":6,)"
                                 R"("hours":{"0":{"work":7,"play":8,"other":9}}}}},)"
                                 R"("names":{"Code":"Visual Studio Code","ctl":"tab\there\nnl\r\b\f\u0001\u001f end"},)"
                                 R"("overrides":{"code":"work","steam":"play"},"device_id":"0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b",)"
                                 R"("session":{"access_token":"test1:3b3939","refresh_token":"test1:","expires_at":1740900000000,)"
                                 R"("user":{"id":"u-1","email":"a@b.th"}},"synced_at":-1,"paused":true,"games":["aaa","hl2"],"onboarded":true})";
    // One comparison covers everything, so any change to the format, even one the reader would
    // accept, has to be made in the expected text too.
    EXPECT_EQ(write_store(full_record(), protection), expected);
}

TEST(StoreWriter, text_keys_sort_by_their_bytes)
{
    TestTokenProtection protection;
    Data data;
    // "é" (0xC3 0xA9) sorts after every ASCII letter; "Z" before "a"; a prefix first.
    data.names = { { "é", "1" }, { "a", "2" }, { "Z", "3" }, { "ab", "4" } };
    auto const bytes = write_store(data, protection);
    EXPECT_NE(bytes.find(R"("names":{"Z":"3","a":"2","ab":"4","é":"1"})"), std::string::npos) << bytes;
}

TEST(StoreWriter, each_escaped_character_is_found_at_every_place_in_a_long_text)
{
    struct Case {
        char byte;
        char const* escaped;
    };
    Case const cases[] = { { '"', "\\\"" }, { '\\', "\\\\" }, { '\n', "\\n" }, { '\x01', "\\u0001" }, { '\x1f', "\\u001f" } };
    TestTokenProtection protection;
    for (auto const& c : cases) {
        // Trying all 20 positions guards a search that looks at several bytes at a time: a
        // character at the edge of a block or in the remainder must be found as well.
        for (std::size_t at = 0; at < 20; ++at) {
            SCOPED_TRACE(std::string(c.escaped) + " at " + std::to_string(at));
            Data data;
            std::string text(20, 'a');
            text[at] = c.byte;
            data.device_id = text;
            // For a newline at 3 this is "aaa", the two characters \n, then 16 times "a".
            auto const expected = std::string(at, 'a') + c.escaped + std::string(19 - at, 'a');
            auto const bytes = write_store(data, protection);
            // The quote and comma at the end pin down the length, so text added or lost after the
            // escape is noticed too.
            EXPECT_NE(bytes.find("\"device_id\":\"" + expected + "\","), std::string::npos) << bytes;
            EXPECT_EQ(read_store(bytes, protection).value().device_id, text);
        }
    }
}

TEST(StoreWriter, invalid_utf8_in_a_text_is_repaired_so_the_file_stays_readable)
{
    TestTokenProtection protection;
    Data data;
    // Split in two because "c" and "d" are hex digits and would otherwise become part of the \xFF
    // escape.
    data.names["bad"] = "ab\xFF"
                        "cd";
    auto const bytes = write_store(data, protection);
    // The bad byte becomes U+FFFD, three bytes in UTF-8, and its neighbours stay. The reader
    // refuses invalid UTF-8 outright, so one such name written as it stands would make the whole
    // file unusable.
    EXPECT_NE(bytes.find("\"bad\":\"ab\xEF\xBF\xBD"
                         "cd\""),
        std::string::npos);
    EXPECT_TRUE(read_store(bytes, protection).has_value());
}

TEST(StoreWriter, repaired_keys_stay_in_byte_order_and_once_each)
{
    // "\xC0" sorts before "é" (0xC3 0xA9) as it stands, but its repair U+FFFD (0xEF 0xBF 0xBD)
    // sorts after it. Two keys that repair to the same text are written once: a key that was
    // valid already keeps its value, else the later one wins, as the reader takes a repeat.
    std::string const fffd = "\xEF\xBF\xBD";
    // Each case holds a fragment that the output must contain. In "games" five entries shrink to
    // three: "x\xFE" and "x\xFF" both repair to the text of the valid "x" entry, and the lone
    // "\xC0", now U+FFFD, moves behind "é".
    struct Case {
        char const* name;
        std::function<void(Data&)> fill;
        std::string expected;
    } const cases[] = {
        { "names", [](Data& d) { d.names = { { "\xC0", "1" }, { "\xC3\xA9", "2" } }; },
            R"("names":{"é":"2",")" + fffd + R"(":"1"})" },
        { "names repeated after repair",
            [&](Data& d) { d.names = { { "a\xFF", "repaired" }, { "a" + fffd, "valid" }, { "a\xFE", "also repaired" } }; },
            R"("names":{"a)" + fffd + R"(":"valid"})" },
        { "overrides repeated, none valid",
            [](Data& d) { d.overrides = { { "k\xFE", "play" }, { "k\xFF", "work" } }; },
            R"("overrides":{"k)" + fffd + R"(":"work"})" },
        { "apps", [](Data& d) { d.days["2025-03-01"].apps = { { "\xC0", 5 }, { "\xC3\xA9", 6 }, { "z\xFF", 7 }, { "z" + std::string("\xEF\xBF\xBD"), 8 } }; },
            R"("apps":{"z)" + fffd + R"(":8,"é":6,")" + fffd + R"(":5})" },
        { "days", [](Data& d) {
                // This key would come first as it stands. The expected fragment starts with "é"
                // right after the opening brace, so it matches just when the order follows the
                // repaired text.
                d.days["\xC0"].switches = 1;
                d.days["\xC3\xA9"].switches = 2;
            },
            R"("days":{"é":{"apps":{},"hours":{},"switches":2,)" },
        { "games", [](Data& d) { d.games = { "x\xFF", "x\xEF\xBF\xBD", "\xC0", "\xC3\xA9", "x\xFE" }; },
            R"("games":["x)" + fffd + R"(","é",")" + fffd + R"("])" },
    };
    TestTokenProtection protection;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Data data;
        c.fill(data);
        auto const bytes = write_store(data, protection);
        EXPECT_NE(bytes.find(c.expected), std::string::npos) << bytes;
        // Keys out of order or repeated would change on the way back through the reader.
        auto const read = read_store(bytes, protection);
        ASSERT_TRUE(read.has_value()) << read.error().text;
        // Writing what was read must change nothing, which proves that order and repeats were
        // settled the first time.
        EXPECT_EQ(write_store(*read, protection), bytes);
    }
}

TEST(StoreWriter, session_is_written_as_null_when_its_tokens_cannot_be_protected)
{
    TestTokenProtection protection(TestTokenProtection::Mode::unavailable);
    auto data = full_record();
    auto const bytes = write_store(data, protection);
    // The neighbouring "synced_at" shows that the rest of the record is written as usual.
    EXPECT_NE(bytes.find(R"("session":null,"synced_at":-1)"), std::string::npos) << bytes;
    // No other text in the record contains "acc", and the key "access_token" would match as well,
    // so neither the token nor its key may appear.
    EXPECT_EQ(bytes.find("acc"), std::string::npos);
    // The session stays in memory for the rest of the run.
    ASSERT_TRUE(data.session.has_value());
    EXPECT_EQ(data.session->access_token, "acc");
}

TEST(StoreWriter, everything_written_reads_back_equal)
{
    TestTokenProtection protection;
    // Its texts are all valid UTF-8. A record that needed repair would not read back equal.
    auto const data = full_record();
    auto const read = read_store(write_store(data, protection), protection);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    EXPECT_EQ(*read, data);
}
