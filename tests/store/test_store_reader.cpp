/*
 * Feeds JSON texts to read_store and compares the result with a record built by hand, or expects
 * no record at all. One test walks a table whose rows hold a text and a builder; the builder runs
 * on a default record, so a row names just what differs from the defaults. Further tests send a
 * text through the reader and back out through write_store, and follow session tokens through a
 * TestTokenProtection whose mode decides whether undoing them works, fails or is unavailable.
 * Failure messages print records as write_store renders them.
 */
#include "store/store_reader.h"
#include "store/store_writer.h"
#include "support/test_token_protection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

using Build = std::function<void(Data&)>;

// Starts from a default-constructed record, so whatever the builder leaves alone must come out of
// the reader at its default too. A field set by mistake in the reader therefore fails rows that
// never mention it.
Data made(Build const& build)
{
    Data data;
    build(data);
    return data;
}

// Arrays nested `levels` deep in all, under the top-level object's skipped key "x".
std::string nested_arrays(int levels)
{
    // The object itself is level 1, so levels - 1 brackets follow it: 3 gives {"x":[[]]}. Pass at
    // least 2; with 1 the key would have no value and the text would fail for a reason other than
    // depth.
    return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// The same depth made of objects.
std::string nested_objects(int levels)
{
    // The outer object and the innermost {} make two levels, and each pass of the loop adds one
    // more. For 4 the loop runs twice and gives {"x":{"y":{"y":{}}}}. Pass at least 2.
    std::string text = R"({"x":)";
    for (int i = 0; i < levels - 2; ++i)
        text += R"({"y":)";
    // Closes the levels - 2 objects opened in the loop, then the outer one; the {} closes itself.
    return text + "{}" + std::string(levels - 2, '}') + "}";
}

std::string const DAY_FIELDS = R"("hours":{},"switches":0,"breaks":0,"deepMax":0,"deepCur":0,"first":0,"last":0,"away":0,"back":0)";
std::string const SESSION = R"({"access_token":"a","refresh_token":"r","expires_at":1,"user":{"id":"u","email":"e"}})";

// One row of the table. The text is a std::string and not a pointer because some rows compute
// theirs, such as the nesting ones.
struct Case {
    char const* name;
    std::string text;
    std::optional<Build> expect; // nothing: the file is unusable
};

// Differs from std::nullopt in a row: this one demands a successful read that yields the default
// record, while std::nullopt demands a failed read.
Build const nothing_set = [](Data&) { };

// The table copies nothing_set during start-up, so that constant has to stay above it: objects in
// one source file are initialised in the order they are defined. Limits are tested in pairs, the
// last value accepted and the first refused, as with 127 and 128 levels or hour keys 255 and 256.
// Where a repeated key is allowed, it is the parsed key that counts: hours "0" and "-0" both mean
// hour 0, so the second bucket, { 2, 2, 2 }, replaces the first.
std::vector<Case> const CASES = {
    // Whole-file rules.
    { "empty_object_is_the_default_record", "{}", nothing_set },
    { "white_space_around_the_value", " \t\r\n{}\n\r\t ", nothing_set },
    { "empty_file", "", std::nullopt },
    { "only_white_space", " \n", std::nullopt },
    { "byte_order_mark", "\xEF\xBB\xBF{}", std::nullopt },
    { "text_after_the_value", "{} x", std::nullopt },
    { "second_value", "{}{}", std::nullopt },
    { "form_feed_is_no_white_space", "{}\f", std::nullopt },
    { "unterminated_object", R"({"paused":true)", std::nullopt },
    { "top_level_null", "null", std::nullopt },
    { "top_level_string", R"("days")", std::nullopt },
    { "invalid_utf8_byte", "{\"device_id\":\"\xFF\"}", std::nullopt },
    { "overlong_utf8", "{\"device_id\":\"\xC0\xAF\"}", std::nullopt },
    { "utf8_encoded_surrogate", "{\"device_id\":\"\xED\xA0\x80\"}", std::nullopt },
    { "invalid_utf8_in_a_skipped_key", "{\"x\":\"\xFE\"}", std::nullopt },

    // Strings.
    { "escapes_decode", R"({"device_id":"\"\\\/\b\f\n\r\t\u00e9\u0E01"})",
        Build([](Data& d) { d.device_id = "\"\\/\b\f\n\r\t\xC3\xA9\xE0\xB8\x81"; }) },
    { "surrogate_pair_decodes", R"({"device_id":"\ud83c\udfae"})", Build([](Data& d) { d.device_id = "🎮"; }) },
    { "escaped_nul_is_kept", R"({"device_id":"a\u0000b"})", Build([](Data& d) { d.device_id = std::string("a\0b", 3); }) },
    { "lone_high_surrogate", R"({"device_id":"\ud800"})", std::nullopt },
    { "lone_low_surrogate", R"({"device_id":"\udc00x"})", std::nullopt },
    { "high_surrogate_before_a_non_surrogate", R"({"device_id":"\ud800\u0041"})", std::nullopt },
    { "lone_surrogate_in_a_skipped_key", R"({"x":"\udfff"})", std::nullopt },
    { "raw_control_character", "{\"device_id\":\"a\tb\"}", std::nullopt },
    { "unknown_escape", R"({"device_id":"\x41"})", std::nullopt },
    { "short_unicode_escape", R"({"device_id":"\u12"})", std::nullopt },
    { "escaped_key_matches_its_field", R"({"p\u0061used":true})", Build([](Data& d) { d.paused = true; }) },

    // Keys given twice: an error in records, the later value in maps.
    { "data_key_twice", R"({"paused":true,"paused":false})", std::nullopt },
    { "data_key_twice_once_escaped", R"({"paused":true,"p\u0061used":true})", std::nullopt },
    { "unknown_data_key_twice", R"({"future":1,"future":2})", std::nullopt },
    { "day_key_twice", R"({"days":{"d":{"switches":1,"switches":1}}})", std::nullopt },
    { "bucket_key_twice", R"({"days":{"d":{"hours":{"1":{"work":1,"play":1,"other":1,"work":1}}}}})", std::nullopt },
    { "session_key_twice", R"({"session":{"access_token":"a","access_token":"a","refresh_token":"r","expires_at":1,"user":{"id":"u","email":"e"}}})", std::nullopt },
    { "same_day_twice_later_wins", R"({"days":{"d":{"switches":1},"d":{"switches":2}}})",
        Build([](Data& d) { d.days["d"].switches = 2; }) },
    { "same_app_twice_later_wins", R"({"days":{"d":{"apps":{"a":1,"b":5,"a":3}}}})",
        Build([](Data& d) { d.days["d"].apps = { { "a", 3 }, { "b", 5 } }; }) },
    { "same_name_twice_later_wins", R"({"names":{"a":"x","a":"y"},"overrides":{"k":"work","k":"play"}})",
        Build([](Data& d) { d.names["a"] = "y"; d.overrides["k"] = "play"; }) },
    { "same_hour_twice_later_wins", R"({"days":{"d":{"hours":{"0":[1,1,1],"-0":[2,2,2]}}}})",
        Build([](Data& d) { d.days["d"].hours[0] = { 2, 2, 2 }; }) },
    { "game_twice_counts_once", R"({"games":["b","a","b"]})", Build([](Data& d) { d.games = { "a", "b" }; }) },

    // Missing keys and null.
    { "missing_day_fields_take_defaults", R"({"days":{"d":{"apps":{"x":1}}}})", Build([](Data& d) { d.days["d"].apps["x"] = 1; }) },
    { "restored_null_is_none", R"({"days":{"d":{"restored":null}}})", Build([](Data& d) { d.days["d"]; }) },
    { "session_null_is_none", R"({"session":null})", nothing_set },
    { "session_without_refresh_token", R"({"session":{"access_token":"a","expires_at":1,"user":{"id":"u","email":"e"}}})", std::nullopt },
    { "user_without_email", R"({"session":{"access_token":"a","refresh_token":"r","expires_at":1,"user":{"id":"u"}}})", std::nullopt },
    { "bucket_without_other", R"({"days":{"d":{"hours":{"1":{"work":1,"play":1}}}}})", std::nullopt },
    { "restored_without_hours", R"({"days":{"d":{"restored":{"work":0,"play":0,"other":0,"switches":0,"breaks":0,"deepMax":0}}}})", std::nullopt },
    { "null_paused", R"({"paused":null})", std::nullopt },
    { "null_days", R"({"days":null})", std::nullopt },
    { "null_device_id", R"({"device_id":null})", std::nullopt },
    { "null_bucket", R"({"days":{"d":{"hours":{"1":null}}}})", std::nullopt },
    { "null_user", R"({"session":{"access_token":"a","refresh_token":"r","expires_at":1,"user":null}})", std::nullopt },
    { "null_app_seconds", R"({"days":{"d":{"apps":{"a":null}}}})", std::nullopt },

    // Types.
    { "paused_as_string", R"({"paused":"true"})", std::nullopt },
    { "paused_as_number", R"({"paused":1})", std::nullopt },
    { "device_id_as_number", R"({"device_id":5})", std::nullopt },
    { "days_as_array", R"({"days":[]})", std::nullopt },
    { "apps_as_array", R"({"days":{"d":{"apps":[1]}}})", std::nullopt },
    { "games_as_object", R"({"games":{}})", std::nullopt },
    { "game_as_number", R"({"games":[1]})", std::nullopt },
    { "switches_as_string", R"({"days":{"d":{"switches":"1"}}})", std::nullopt },
    { "name_as_number", R"({"names":{"a":1}})", std::nullopt },
    { "override_values_are_kept_as_given", R"({"overrides":{"x":"sleep"}})", Build([](Data& d) { d.overrides["x"] = "sleep"; }) },
    { "misspelt_literal", R"({"paused":tru})", std::nullopt },

    // Numbers.
    { "minus_zero_reads_as_zero", R"({"days":{"d":{"switches":-0,"first":-0}}})", Build([](Data& d) { d.days["d"]; }) },
    { "negative_signed_field", R"({"days":{"d":{"first":-5,"back":-1}},"synced_at":-7})",
        Build([](Data& d) { d.days["d"].first = -5; d.days["d"].back = -1; d.synced_at = -7; }) },
    { "unsigned_limits", R"({"days":{"d":{"switches":18446744073709551615,"first":-9223372036854775808,"last":9223372036854775807}}})",
        Build([](Data& d) {
            // 18446744073709551615 is 2^64 - 1, the last value that fits. The row
            // unsigned_overflow goes one higher and must make the file unusable, not wrap to 0.
            d.days["d"].switches = std::numeric_limits<std::uint64_t>::max();
            // The lowest signed value has a magnitude one above the highest, so a reader that
            // parsed the digits as a positive signed number and then negated it would refuse or
            // overflow here. One lower is the row signed_underflow.
            d.days["d"].first = std::numeric_limits<std::int64_t>::min();
            // 9223372036854775807 is 2^63 - 1. It fits a signed field, while the same digits
            // ending in 8 are refused in the row signed_overflow.
            d.days["d"].last = std::numeric_limits<std::int64_t>::max();
        }) },
    { "fraction", R"({"days":{"d":{"switches":5.0}}})", std::nullopt },
    { "exponent", R"({"days":{"d":{"switches":1e3}}})", std::nullopt },
    { "negative_unsigned", R"({"days":{"d":{"switches":-1}}})", std::nullopt },
    { "unsigned_overflow", R"({"days":{"d":{"apps":{"a":18446744073709551616}}}})", std::nullopt },
    { "signed_underflow", R"({"days":{"d":{"first":-9223372036854775809}}})", std::nullopt },
    { "signed_overflow", R"({"synced_at":9223372036854775808})", std::nullopt },
    { "leading_zero", R"({"days":{"d":{"switches":07}}})", std::nullopt },
    { "plus_sign", R"({"days":{"d":{"switches":+7}}})", std::nullopt },
    { "bare_minus", R"({"days":{"d":{"switches":-}}})", std::nullopt },
    { "fraction_in_a_skipped_key_is_fine", R"({"future":[1.5e-3,-0.0,true,null,{"a":"b"}],"paused":true})",
        Build([](Data& d) { d.paused = true; }) },
    { "malformed_number_in_a_skipped_key", R"({"future":1.})", std::nullopt },

    // Hour keys.
    { "hours_24_to_255_are_kept", R"({"days":{"d":{"hours":{"24":[0,0,1],"255":[1,0,0],"-0":[0,1,0]}}}})",
        Build([](Data& d) { d.days["d"].hours = { { 0, { 0, 1, 0 } }, { 24, { 0, 0, 1 } }, { 255, { 1, 0, 0 } } }; }) },
    { "hour_key_with_leading_zero", R"({"days":{"d":{"hours":{"07":[1,1,1]}}}})", std::nullopt },
    { "hour_key_with_fraction", R"({"days":{"d":{"hours":{"7.0":[1,1,1]}}}})", std::nullopt },
    { "hour_key_with_letter", R"({"days":{"d":{"hours":{"7a":[1,1,1]}}}})", std::nullopt },
    { "hour_key_above_255", R"({"days":{"d":{"hours":{"256":[1,1,1]}}}})", std::nullopt },
    { "negative_hour_key", R"({"days":{"d":{"hours":{"-1":[1,1,1]}}}})", std::nullopt },
    { "hour_key_with_space", R"({"days":{"d":{"hours":{" 7":[1,1,1]}}}})", std::nullopt },
    { "hour_key_with_plus", R"({"days":{"d":{"hours":{"+7":[1,1,1]}}}})", std::nullopt },
    { "empty_hour_key", R"({"days":{"d":{"hours":{"":[1,1,1]}}}})", std::nullopt },
    { "hour_key_with_exponent", R"({"days":{"d":{"hours":{"1e1":[1,1,1]}}}})", std::nullopt },

    // Unknown keys.
    { "unknown_keys_are_skipped_at_every_level",
        R"({"v":2,"days":{"d":{"n":[],"hours":{"3":{"work":1,"play":2,"other":3,"n":{}}},)"
        R"("restored":{"work":1,"play":0,"other":0,"switches":0,"breaks":0,"deepMax":0,"hours":{},"n":0}}},)"
        R"("session":{"access_token":"a","refresh_token":"r","expires_at":1,"user":{"id":"u","email":"e","n":1},"n":"x"}})",
        Build([](Data& d) {
            // The text gives this bucket a fourth key, "n", holding an empty object. It must
            // vanish without disturbing the three counts beside it.
            d.days["d"].hours[3] = { 1, 2, 3 };
            // The values stand in declaration order: work, play, other, switches, breaks, deepMax,
            // hours. The array form of the record uses the same order, so moving a member changes
            // both this line and what array files mean.
            d.days["d"].restored = Restored { 1, 0, 0, 0, 0, 0, {} };
            // Unknown keys sit both in the user object and after it in the session, so the reader
            // has to skip one, close the inner object and carry on in the outer one.
            d.session = Session { "a", "r", 1, { "u", "e" } };
        }) },

    // The array form of each record.
    { "data_as_empty_array", "[]", nothing_set },
    { "data_array_ending_early", R"([{"d":{}},{"Code":"VS"}])", Build([](Data& d) { d.days["d"]; d.names["Code"] = "VS"; }) },
    { "data_array_in_full", R"([{},{},{},"id",null,5,true,["g"],true])",
        Build([](Data& d) { d.device_id = "id"; d.synced_at = 5; d.paused = true; d.games = { "g" }; d.onboarded = true; }) },
    { "data_array_too_long", R"([{},{},{},"id",null,5,true,["g"],true,1])", std::nullopt },
    { "day_array", R"({"days":{"d":[{"a":1},{"2":[3,4,5]},6,7,8,9,-1,-2,10,-3,[1,2,3,4,5,6,{}]]}})",
        Build([](Data& d) { d.days["d"] = Day { { { "a", 1 } }, { { 2, { 3, 4, 5 } } }, 6, 7, 8, 9, -1, -2, 10, -3, Restored { 1, 2, 3, 4, 5, 6, {} } }; }) },
    { "day_array_ending_early", R"({"days":{"d":[{},{},4]}})", Build([](Data& d) { d.days["d"].switches = 4; }) },
    { "day_array_too_long", R"({"days":{"d":[{},{},0,0,0,0,0,0,0,0,null,0]}})", std::nullopt },
    { "session_and_user_arrays", R"({"session":["a","r",1,["u","e"]]})", Build([](Data& d) { d.session = Session { "a", "r", 1, { "u", "e" } }; }) },
    { "session_array_short", R"({"session":["a","r",1]})", std::nullopt },
    { "bucket_array_short", R"({"days":{"d":{"hours":{"1":[1,2]}}}})", std::nullopt },
    { "bucket_array_long", R"({"days":{"d":{"hours":{"1":[1,2,3,4]}}}})", std::nullopt },
    { "restored_array_short", R"({"days":{"d":{"restored":[0,0,0,0,0,0]}}})", std::nullopt },

    // Nesting: the top-level object is level 1.
    { "nesting_127_levels", nested_arrays(127), nothing_set },
    { "nesting_128_levels", nested_arrays(128), std::nullopt },
    { "nesting_127_levels_of_objects", nested_objects(127), nothing_set },
    { "nesting_128_levels_of_objects", nested_objects(128), std::nullopt },
};

}

// Runs the whole table in one test. A row expecting failure and a row expecting a record take
// different paths below, because the record may be touched just when there is one.
TEST(StoreReader, reading_rules)
{
    TestTokenProtection protection;
    for (auto const& c : CASES) {
        // All rows share one test, so without this a failure would not say which row caused it.
        SCOPED_TRACE(c.name);
        // Every row gets the same protection object; nothing in the table depends on its mode or
        // on its count of calls.
        auto const read = read_store(c.text, protection);
        if (!c.expect) {
            // The text after << is evaluated just when the check fails, which is when a record
            // does exist, so *read is valid there. The check does not stop the test, and the
            // remaining rows still run.
            EXPECT_FALSE(read.has_value()) << "read as " << write_store(*read, protection);
            continue;
        }
        // Has to be an ASSERT: the lines below dereference the result. The price is that a failure
        // here ends the test and leaves the later rows unrun.
        ASSERT_TRUE(read.has_value()) << read.error().text;
        auto const expected = made(*c.expect);
        // Equality covers the whole record, so a value that lands in the wrong field is noticed as
        // well as one that is missing.
        EXPECT_EQ(*read, expected) << "read as   " << write_store(*read, protection) << "\nexpected  "
                                   << write_store(expected, protection);
    }
}

TEST(StoreReader, record_read_back_from_the_writer_is_written_identically)
{
    TestTokenProtection protection;
    // Has to be in the writer's exact form already, or the comparison below would fail for
    // harmless reasons: no white space, keys in declaration order, "session" spelled out as null,
    // but "restored" left out of a day that has none. Hour 24 is there because the reader keeps
    // hours above 23, and so must the writer.
    std::string const text = R"({"days":{"2025-01-01":{"apps":{"a":1},"hours":{"24":{"work":1,"play":0,"other":0}},)"
                             R"("switches":1,"breaks":2,"deepMax":3,"deepCur":4,"first":-5,"last":6,"away":7,"back":8}},)"
                             R"("names":{},"overrides":{},"device_id":"x","session":null,"synced_at":0,"paused":false,"games":[],"onboarded":true})";
    auto const read = read_store(text, protection);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    // Compares bytes, not records, so a change in key order or number format shows up even where
    // both texts would read as equal records.
    EXPECT_EQ(write_store(*read, protection), text);
}

TEST(StoreReader, tokens)
{
    // One pair of stored tokens, the state of the protection service, and the session that should
    // come out.
    struct TokenCase {
        char const* name;
        std::string access;
        std::string refresh;
        TestTokenProtection::Mode mode;
        // Nothing here means signed out: the file still reads successfully, but without a session.
        // This differs from the table above, where nothing means an unusable file.
        std::optional<Session> expect;
    };
    // Made by a static helper, so the protected texts do not depend on the mode a case later gives
    // its own protection object.
    auto const protected_access = TestTokenProtection::protected_form("plain-access");
    auto const protected_refresh = TestTokenProtection::protected_form("plain-refresh");
    Session const plain { "plain-access", "plain-refresh", 1, { "u", "e" } };
    // A session survives whole or not at all. If one of its two tokens is protected and cannot be
    // undone, the other is dropped with it, even when that one is plain. Plain tokens never need
    // the service, so they pass in the unavailable mode.
    TokenCase const cases[] = {
        { "protected_tokens_are_undone", protected_access, protected_refresh, TestTokenProtection::Mode::working, plain },
        { "plain_tokens_are_read_as_they_are", "plain-access", "plain-refresh", TestTokenProtection::Mode::working, plain },
        { "plain_tokens_need_no_protection_service", "plain-access", "plain-refresh", TestTokenProtection::Mode::unavailable, plain },
        { "one_protected_one_plain", protected_access, "plain-refresh", TestTokenProtection::Mode::working, plain },
        { "undoable_access_token_signs_out", protected_access, "plain-refresh", TestTokenProtection::Mode::failing, std::nullopt },
        { "undoable_refresh_token_signs_out", "plain-access", protected_refresh, TestTokenProtection::Mode::failing, std::nullopt },
        { "no_service_for_protected_tokens_signs_out", protected_access, protected_refresh, TestTokenProtection::Mode::unavailable, std::nullopt },
        { "damaged_protected_form_signs_out", "test1:zz", "plain-refresh", TestTokenProtection::Mode::working, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, since the mode is set at construction.
        TestTokenProtection protection(c.mode);
        // Each raw literal ends right after the JSON quote that opens a token, and the next begins
        // with the one that closes it. The tokens go in unescaped, so a case must not use a quote,
        // backslash or control character in them.
        std::string const text = R"({"days":{"d":{"switches":3}},"names":{"a":"A"},"overrides":{"a":"work"},"session":{"access_token":")"
            + c.access + R"(","refresh_token":")" + c.refresh + R"(","expires_at":1,"user":{"id":"u","email":"e"}},"synced_at":9})";
        auto const read = read_store(text, protection);
        // A token that cannot be undone is no reading error, so this must hold in the signed-out
        // cases too.
        ASSERT_TRUE(read.has_value()) << read.error().text;
        // Both sides are optional: two empty ones are equal, and an empty one never equals a
        // session.
        EXPECT_EQ(read->session, c.expect);
        // Whatever happens to the session, the rest of the record is kept.
        EXPECT_EQ(read->days.at("d").switches, 3u);
        EXPECT_EQ(read->names.at("a"), "A");
        EXPECT_EQ(read->overrides.at("a"), "work");
        EXPECT_EQ(read->synced_at, 9);
    }
}

TEST(StoreReader, tokens_are_not_undone_when_the_file_is_unusable)
{
    TestTokenProtection protection;
    // The fault, a number for "paused", comes after the session on purpose. By then the reader has
    // already passed a complete protected token, so a reader that undid tokens as it met them
    // would have made a call.
    auto const text = R"({"session":{"access_token":")" + TestTokenProtection::protected_form("a")
        + R"(","refresh_token":"r","expires_at":1,"user":{"id":"u","email":"e"}},"paused":1})";
    EXPECT_FALSE(read_store(text, protection).has_value());
    // Zero calls shows that undoing waits until the whole text has been accepted. An unusable file
    // thus costs no request to the protection service.
    EXPECT_EQ(protection.unprotect_calls(), 0);
}
