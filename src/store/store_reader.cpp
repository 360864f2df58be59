/*
 * Turns the bytes of a stored record into a `Data`, or into an error message. read_store checks
 * the whole text as UTF-8, lets one StoreReader walk the JSON from front to back, and last turns
 * the stored tokens into usable ones. The methods of StoreReader mirror the nesting of the record:
 * a shape names the fields, StrictJson does the parsing, and a callback gets the field's index and
 * stores the value. False means failure throughout; read_store then returns the parser's error and
 * drops the half-filled `Data`.
 */
#include "store/store_reader.h"
#include "base/text.h"
#include "store/strict_json.h"
#include "store/token_protection.h"

#include <array>
#include <cstdint>
#include <string>

namespace {

// A name's position here is the index that read_data switches on, so a name added, removed or
// moved needs the same change there. "paused" is the seventh name and arrives as case 6; the last
// name falls to the default branch.
constexpr std::array<std::string_view, 9> DATA_FIELDS { "days", "names", "overrides", "device_id", "session",
    "synced_at", "paused", "games", "onboarded" };
// Positions match the cases of read_day: "first" is index 6, and "restored", index 10, is taken by
// the default branch. A name put after it would be read as a restored record too until it gets a
// case of its own.
constexpr std::array<std::string_view, 11> DAY_FIELDS { "apps", "hours", "switches", "breaks", "deepMax",
    "deepCur", "first", "last", "away", "back", "restored" };
constexpr std::array<std::string_view, 7> RESTORED_FIELDS { "work", "play", "other", "switches", "breaks",
    "deepMax", "hours" };
constexpr std::array<std::string_view, 3> BUCKET_FIELDS { "work", "play", "other" };
constexpr std::array<std::string_view, 4> SESSION_FIELDS { "access_token", "refresh_token", "expires_at", "user" };
constexpr std::array<std::string_view, 2> USER_FIELDS { "id", "email" };

// Only `Data` and `Day` may leave fields out; the smaller records must be whole.
constexpr RecordShape DATA_SHAPE { "store", DATA_FIELDS, Missing::takes_default };
constexpr RecordShape DAY_SHAPE { "day", DAY_FIELDS, Missing::takes_default };
// The writer puts out all seven fields whenever it writes this record, so demanding them refuses
// nothing that it wrote.
constexpr RecordShape RESTORED_SHAPE { "restored", RESTORED_FIELDS, Missing::is_error };
constexpr RecordShape BUCKET_SHAPE { "bucket", BUCKET_FIELDS, Missing::is_error };
constexpr RecordShape SESSION_SHAPE { "session", SESSION_FIELDS, Missing::is_error };
constexpr RecordShape USER_SHAPE { "user", USER_FIELDS, Missing::is_error };

// An hour key is the text of a JSON integer from 0 to 255: no sign but a minus, no leading
// zero, no space, fraction or exponent; -0 is 0.
bool parse_hour(std::string_view key, std::uint8_t& out)
{
    // The sign is set aside and judged at the end: "-0" gives 0, "-5" is refused, and a lone "-"
    // leaves an empty key, which is refused as well.
    bool const negative = key.starts_with('-');
    if (negative)
        key.remove_prefix(1);
    // The length cap keeps the value at 999 or less, so the sum below cannot overflow; "300" gets
    // past this line and is refused by the range test. "0" passes, "07" does not.
    if (key.empty() || key.size() > 3 || (key.size() > 1 && key.front() == '0'))
        return false;
    unsigned value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 255 || (negative && value != 0))
        return false;
    out = static_cast<std::uint8_t>(value);
    return true;
}

// Goes through one text once. The read methods share the parser's position, so they must run in
// the order in which the values stand in the text.
class StoreReader {
public:
    explicit StoreReader(std::string_view text)
        : m_json(text)
    {
    }

    // Nesting is counted from 1 at the outermost record. Text left after that record fails the
    // read although `data` is filled by then, so `data` counts only when this returns true.
    bool read(Data& data) { return read_data(1, data) && m_json.at_end_of_text(); }
    std::string error() const { return m_json.error(); }

private:
    bool read_bucket(int level, Bucket& bucket)
    {
        return m_json.read_record(level, BUCKET_SHAPE, [&](std::size_t index, int) {
            return m_json.read_u64(index == 0 ? bucket.work : index == 1 ? bucket.play : bucket.other);
        });
    }

    bool read_hours(int level, Hours& hours)
    {
        // Different key texts can name the same hour: after "0" a later "-0" replaces the bucket
        // of hour 0.
        return m_json.read_map(level, [&](std::string key, int inner) {
            std::uint8_t hour = 0;
            Bucket bucket;
            if (!parse_hour(key, hour))
                return m_json.fail("bad hour key \"" + key + "\"");
            if (!read_bucket(inner, bucket))
                return false;
            hours.insert_or_assign(hour, bucket);
            return true;
        });
    }

    bool read_restored(int level, Restored& restored)
    {
        return m_json.read_record(level, RESTORED_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return m_json.read_u64(restored.work);
            case 1: return m_json.read_u64(restored.play);
            case 2: return m_json.read_u64(restored.other);
            case 3: return m_json.read_u64(restored.switches);
            case 4: return m_json.read_u64(restored.breaks);
            case 5: return m_json.read_u64(restored.deepMax);
            default: return read_hours(inner, restored.hours);
            }
        });
    }

    bool read_apps(int level, std::map<std::string, std::uint64_t>& apps)
    {
        // A repeated key keeps the later number; the two are not added up.
        return m_json.read_map(level, [&](std::string key, int) {
            std::uint64_t seconds = 0;
            if (!m_json.read_u64(seconds))
                return false;
            // Keys come sorted from the writer, so the end is the right place as a rule.
            apps.insert_or_assign(apps.end(), std::move(key), seconds);
            return true;
        });
    }

    bool read_day(int level, Day& day)
    {
        return m_json.read_record(level, DAY_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return read_apps(inner, day.apps);
            case 1: return read_hours(inner, day.hours);
            case 2: return m_json.read_u64(day.switches);
            case 3: return m_json.read_u64(day.breaks);
            case 4: return m_json.read_u64(day.deepMax);
            case 5: return m_json.read_u64(day.deepCur);
            case 6: return m_json.read_i64(day.first);
            case 7: return m_json.read_i64(day.last);
            case 8: return m_json.read_u64(day.away);
            case 9: return m_json.read_i64(day.back);
            default:
                // Emptied first, so that null leaves no value. As || stops at the first true,
                // emplace runs only when no null was read, and read_restored then fills the new
                // record in place.
                day.restored.reset();
                return m_json.take_null() || read_restored(inner, day.restored.emplace());
            }
        });
    }

    bool read_days(int level, std::map<std::string, Day>& days)
    {
        return m_json.read_map(level, [&](std::string key, int inner) {
            Day day;
            if (!read_day(inner, day))
                return false;
            // The end is just a hint: keys out of order still land where they belong, only more
            // slowly. A repeated key replaces the earlier day as a whole, with nothing merged.
            days.insert_or_assign(days.end(), std::move(key), std::move(day));
            return true;
        });
    }

    bool read_user(int level, User& user)
    {
        return m_json.read_record(level, USER_SHAPE, [&](std::size_t index, int) {
            return m_json.read_string(index == 0 ? user.id : user.email);
        });
    }

    bool read_session(int level, Session& session)
    {
        return m_json.read_record(level, SESSION_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return m_json.read_string(session.access_token);
            case 1: return m_json.read_string(session.refresh_token);
            case 2: return m_json.read_i64(session.expires_at);
            default: return read_user(inner, session.user);
            }
        });
    }

    bool read_text_map(int level, std::map<std::string, std::string>& map)
    {
        return m_json.read_map(level, [&](std::string key, int) {
            std::string value;
            if (!m_json.read_string(value))
                return false;
            map.insert_or_assign(map.end(), std::move(key), std::move(value));
            return true;
        });
    }

    bool read_games(int level, std::set<std::string>& games)
    {
        // One buffer serves the whole array. It is moved from at each insert, which works because
        // read_string clears it before filling it again. A name given twice ends up in the set
        // once.
        std::string name;
        return m_json.read_array(level, [&](int) {
            if (!m_json.read_string(name))
                return false;
            games.insert(games.end(), std::move(name));
            return true;
        });
    }

    bool read_data(int level, Data& data)
    {
        return m_json.read_record(level, DATA_SHAPE, [&](std::size_t index, int inner) {
            switch (index) {
            case 0: return read_days(inner, data.days);
            case 1: return read_text_map(inner, data.names);
            case 2: return read_text_map(inner, data.overrides);
            case 3: return m_json.read_string(data.device_id);
            case 4:
                data.session.reset();
                // A misspelt null such as "nul" makes take_null return false with the error
                // already recorded; read_session then fails at the same place, and the first error
                // is the one kept.
                return m_json.take_null() || read_session(inner, data.session.emplace());
            case 5: return m_json.read_i64(data.synced_at);
            case 6: return m_json.read_bool(data.paused);
            case 7: return read_games(inner, data.games);
            default: return m_json.read_bool(data.onboarded);
            }
        });
    }

    StrictJson m_json;
};

// Undoes the protection of a stored token; a plain one, as a store written without
// protection holds, is the token itself.
std::optional<std::string> stored_token(std::string const& stored, TokenProtection& protection)
{
    // An empty result means that the protected form could not be undone; a plain token cannot fail
    // here.
    if (!protection.is_protected(stored))
        return stored;
    return protection.unprotect(stored);
}

}

Result<Data> read_store(std::string_view bytes, TokenProtection& protection)
{
    // Must come before the parsing: read_string copies raw bytes without looking at their
    // encoding, so this check is what keeps invalid text out of the record.
    if (!is_valid_utf8(bytes))
        return fail("store: not valid UTF-8");
    Data data;
    StoreReader reader(bytes);
    if (!reader.read(data))
        return fail("store: " + reader.error());
    if (data.session) {
        auto access = stored_token(data.session->access_token, protection);
        // The second token is not tried once the first has failed, since the session is kept only
        // with both.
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
