// The reports over a random store, held against the same reports built the plain way:
// every program classified on its own wherever it is used, every day key written afresh.
#include "lib/app_context.h"
#include "lib/report_today.h"
#include "lib/reports.h"
#include "support/program_corpus.h"
#include "test_reports_fixture.h"
#include "win/program_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// What the reports see besides the record.
struct Front {
    // Empty when no program is in front. The value "browser" is a case of its own in plain_today.
    std::optional<std::string> current;
    bool idle = false;
};

// Uses find because data is const. A key without a stored name gives the empty string, which the
// rows then show as their name.
std::string name_of(Data const& data, std::string const& key)
{
    auto it = data.names.find(key);
    return it == data.names.end() ? std::string() : it->second;
}

// Nothing is kept from one call to the next, so a change of name, override or game list shows in
// the very next answer.
Classification classified(Data const& data, std::string const& key, std::set<std::string> const& games)
{
    return plain_classify(key, name_of(data, key), data.overrides, games);
}

// `include` decides whether the other devices' part in day.restored is added to the device's own
// numbers.
json plain_summary(Data const& data, Day const& day, IncludeRestored include, std::set<std::string> const& games)
{
    return summary_to_json(plain_day_summary(day, data.names, data.overrides, games, include));
}

// The map hands over the programs in byte order of their keys, and that order settles ties later
// on. An empty map gives an empty array.
json plain_rows(Data const& data, std::map<std::string, std::uint64_t> const& totals, std::set<std::string> const& games,
    bool with_source, std::size_t at_most)
{
    std::vector<AppEntry> rows;
    for (auto const& [key, sec] : totals) {
        // Ignored programs go before the sort and the cut, so they can't take up one of the
        // `at_most` places.
        if (name_in_list(IGNORED_PROCESSES, key))
            continue;
        auto const c = classified(data, key, games);
        // Without a source the optional stays empty, and the rows of the week and range reports
        // carry no "source" field.
        rows.push_back({ key, name_of(data, key), sec, c.cat, with_source ? std::optional(c.source) : std::nullopt });
    }
    // Most seconds first. The sort has to be stable: two programs with 600 s each stay in the key
    // order of the map, where a plain sort could swap them and change the text compared.
    std::stable_sort(rows.begin(), rows.end(), [](auto const& a, auto const& b) { return a.sec > b.sec; });
    // SIZE_MAX as the limit leaves the list whole; the week and the range pass 5.
    if (rows.size() > at_most)
        rows.resize(at_most);
    // Starts as an array so that no rows print as [] and not as null.
    auto out = json::array();
    for (auto const& row : rows)
        out.push_back(app_entry_to_json(row));
    return out;
}

// A date without a record is answered from an empty Day, so the fields are all there, with nothing
// counted and "hasOthers" false.
json plain_today(Data const& data, Front const& front, std::string const& date, std::set<std::string> const& games)
{
    auto found = data.days.find(date);
    Day const day = found == data.days.end() ? Day {} : found->second;
    json current = nullptr;
    // "browser" skips the classification and the name lookup: its category is fixed and its name
    // empty, even if the store holds a name under that key.
    if (front.current && *front.current == "browser")
        current = { { "cat", "browser" }, { "key", "browser" }, { "name", "" } };
    else if (front.current)
        current = { { "cat", classified(data, *front.current, games).cat }, { "key", *front.current },
            { "name", name_of(data, *front.current) } };
    // A braced list of pairs that start with a string becomes a JSON object, whose keys print in
    // sorted order whatever the order here.
    return {
        { "account", data.session ? json { { "email", data.session->user.email } } : json(nullptr) },
        { "all", plain_summary(data, day, IncludeRestored::yes, games) },
        { "apps", plain_rows(data, day.apps, games, true, SIZE_MAX) },
        { "clock", { { "away", day.away }, { "back", day.back }, { "first", day.first }, { "last", day.last } } },
        { "current", current },
        { "date", date },
        { "hasOthers", day.restored.has_value() },
        { "hours", buckets_to_json(hours_buckets(day, 0, 24)) },
        { "idle", front.idle },
        { "onboarded", data.onboarded },
        { "own", plain_summary(data, day, IncludeRestored::no, games) },
        { "paused", data.paused },
        { "signingIn", false },
        { "syncedAt", data.synced_at },
        { "version", APP_VERSION },
    };
}

// Walks back from today and builds the list and the streak in one pass. The list goes on after the
// streak has ended, so `counting` stops the count and not the loop.
json plain_history(Data const& data, CivilDate today, std::uint32_t n, std::set<std::string> const& games)
{
    auto days = json::array();
    bool counting = true;
    std::uint64_t streak = 0;
    // Above 400 the number asked for makes no difference; 0 gives an empty list and a streak of 0.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 400); ++i) {
        auto const key = step_day_key(today, -static_cast<int>(i));
        auto found = data.days.find(key);
        json s = nullptr;
        bool good = false;
        if (found != data.days.end()) {
            s = plain_summary(data, found->second, IncludeRestored::yes, games);
            // Focus can be null, and such a day isn't good. Both limits belong to the good days:
            // Focus 60 with exactly 3600 s of work counts.
            good = !s["focus"].is_null() && s["focus"] >= 60 && s["work"] >= 3600;
        }
        // A day that isn't good ends the count, except today, which may still become good. With
        // today not good, yesterday good and the day before not, i = 0 leaves `counting` true, i =
        // 1 makes the streak 1 and i = 2 ends it.
        if (counting && good)
            ++streak;
        else if (counting)
            counting = i == 0;
        days.push_back({ { "date", key }, { "s", s } });
    }
    return { { "days", days }, { "streak", streak } };
}

// Sums day.apps alone, so the other devices' seconds in day.restored don't reach the program rows.
std::map<std::string, std::uint64_t> plain_totals(Data const& data, std::string const& from, std::string const& to)
{
    std::map<std::string, std::uint64_t> totals;
    for (auto const& [key, day] : data.days) {
        // Both ends belong to the range, and keys compare as strings. If `from` is later than
        // `to`, no key passes.
        if (key < from || key > to)
            continue;
        for (auto const& [program, sec] : day.apps) {
            auto& total = totals[program];
            // Stops at the largest value instead of wrapping round. The test is made with a
            // subtraction, since total + sec could itself overflow before it was compared.
            total = total > UINT64_MAX - sec ? UINT64_MAX : total + sec;
        }
    }
    return totals;
}

// Seven days, oldest first. A day without a record still gets its 24 hours, all zero, while its
// "s" is null, which tells it from a recorded day with nothing in it.
json plain_week(Data const& data, CivilDate today, std::set<std::string> const& games)
{
    auto days = json::array();
    for (int offset = 6; offset >= 0; --offset) {
        auto const key = step_day_key(today, -offset);
        auto found = data.days.find(key);
        Day const day = found == data.days.end() ? Day {} : found->second;
        days.push_back({ { "date", key }, { "hours", buckets_to_json(hours_buckets(day, 0, 24)) },
            { "s", found == data.days.end() ? json(nullptr) : plain_summary(data, day, IncludeRestored::yes, games) } });
    }
    // The same seven days as in the loop, both ends included.
    auto const totals = plain_totals(data, step_day_key(today, -6), step_day_key(today, 0));
    return { { "apps", plain_rows(data, totals, games, false, 5) }, { "days", days } };
}

// A store of a year and more: most days recorded, programs drawn from the corpus and the
// ignored list, other devices' parts on some days, names and overrides on some programs.
Data random_store(ProgramCorpus& corpus, ReportFixture const& f, std::vector<std::string>& keys)
{
    // `keys` is also the caller's list: the changes made in the rounds draw from it, so they land
    // on programs the store can hold.
    for (int i = 0; i < 120; ++i)
        keys.push_back(corpus.key());
    // "LockApp" and "lockapp" are two keys in a day's map, though they differ only in case.
    for (auto ignored : { "LockApp", "lockapp", "ORVEN", "SearchHost" })
        keys.emplace_back(ignored);
    Data data;
    for (auto const& key : keys) {
        if (corpus.below(3))
            data.names[key] = corpus.name();
        // Overrides are stored under the lower-case key, so spellings that differ only in case
        // share one. The value goes in unchecked here, unlike in the rounds below.
        if (corpus.below(8) == 0)
            data.overrides[lower_unicode(key)] = corpus.override_value();
    }
    // 420 days reach past the 400 that the history lists, so the longest history has records
    // beyond its end.
    for (int offset = 0; offset > -420; --offset) {
        // Today is always there, with more programs than a short sort keeps stable, equal
        // seconds among them, and programs the reports leave out.
        if (offset < 0 && corpus.below(4) == 0)
            continue;
        Day day;
        // n is drawn once, in the initialiser. A key drawn twice keeps its last seconds, so a day
        // may hold fewer than n programs. Multiples of 300 from 0 to 3300 make equal seconds
        // likely.
        for (int i = 0, n = static_cast<int>(offset == 0 ? 70 : corpus.below(70)); i < n; ++i)
            day.apps[keys[corpus.below(keys.size())]] = corpus.below(3) == 0 ? corpus.below(12) * 300 : corpus.below(9000);
        if (offset == 0)
            day.apps["LockApp"] = day.apps["searchhost"] = 600;
        // Hours are drawn apart from the programs, so their sums need not agree.
        for (int i = 0, n = static_cast<int>(corpus.below(8)); i < n; ++i)
            day.hours[static_cast<std::uint8_t>(corpus.below(24))] = { corpus.below(3600), corpus.below(600), corpus.below(900) };
        day.switches = corpus.below(400);
        day.breaks = corpus.below(8);
        day.deepMax = corpus.below(7200);
        // The same base serves for each day, whatever its date; `last` is never before `first`.
        day.first = 1741200000 + static_cast<std::int64_t>(corpus.below(1000));
        day.last = day.first + static_cast<std::int64_t>(corpus.below(40000));
        if (corpus.below(3) == 0)
            day.restored = Restored { corpus.below(20000), corpus.below(3000), corpus.below(900), corpus.below(90), corpus.below(5),
                corpus.below(6000), { { static_cast<std::uint8_t>(corpus.below(24)), Bucket { 1800, 60, 30 } } } };
        data.days[f.day_key(offset)] = std::move(day);
    }
    data.synced_at = 1741200000123;
    data.onboarded = true;
    return data;
}

}

// One store lives through all 18 rounds and the changes pile up, so an answer that still rested on
// an earlier state would differ from the plain one. Each of the six kinds of change comes three
// times, and round 0 compares the untouched store.
TEST(ReportsOverARandomStore, answer_as_the_plain_way_after_every_change)
{
    KeptGames kept;
    ProgramCorpus corpus(2106);
    std::vector<std::string> keys;
    ReportFixture f(NEW_YORK, NEW_YORK_AFTER_SPRING);
    *f.state().data->lock() = random_store(corpus, f, keys);
    *GAMES.lock() = {};
    // The clock isn't moved during the test, so today holds for all rounds.
    auto const today = *parse_day_key(f.day_key(0));

    for (int round = 0; round < 18; ++round) {
        // One change of what decides a category, or of what the reports show, per round.
        {
            // The guard ends with this block, so the data is unlocked before the reports are
            // called.
            auto data = f.state().data->lock();
            auto const& key = keys[corpus.below(keys.size())];
            switch (round % 6) {
            case 0:
                break;
            case 1: {
                // As `set_category` does it: a category stored, anything else removes it.
                auto cat = corpus.override_value();
                if (cat == "work" || cat == "play" || cat == "neutral")
                    data->overrides[lower_unicode(key)] = cat;
                else
                    data->overrides.erase(lower_unicode(key));
                break;
            }
            case 2:
                // As the sampler does: the latest description wins.
                data->names[key] = corpus.name();
                break;
            case 3:
                // The games are locked here while the data is still locked: data first, then
                // games.
                GAMES.lock()->insert(lower_unicode(key));
                break;
            case 4:
                // One of the last seven days, so the week changes too. A day or program not yet
                // there is created and starts from 0.
                data->days[f.day_key(-static_cast<int>(corpus.below(7)))].apps[key] += 3600;
                break;
            default:
                // Three visits switch the session and the pause back and forth, so both states of
                // each are compared.
                if (data->session)
                    data->session.reset();
                else
                    data->session = Session { "a", "r", 0, User { "u1", "user@example.com" } };
                data->paused = !data->paused;
                break;
            }
        }
        Front front;
        switch (corpus.below(4)) {
        case 0:
            break;
        case 1:
            front.current = "browser";
            break;
        default:
            front.current = keys[corpus.below(keys.size())];
            break;
        }
        front.idle = corpus.below(2);
        {
            auto tracker = f.state().tracker.lock();
            tracker->current = front.current;
            tracker->idle = front.idle;
        }

        // Copies taken after the change, so the plain reports work from the same state without
        // holding a lock.
        auto const games = *GAMES.lock();
        Data const data = *f.state().data->lock();
        // The texts are compared, not the JSON values, because equality of values would let 1 and
        // 1.0 pass as the same.
        ASSERT_EQ(cmd_today(f.app()).dump(), plain_today(data, front, f.day_key(0), games).dump()) << "round " << round;
        for (std::uint32_t n : { 30u, 1u, 45u, 400u })
            ASSERT_EQ(cmd_history(f.app(), n).dump(), plain_history(data, today, n, games).dump()) << "round " << round << " n " << n;
        ASSERT_EQ(cmd_week(f.app()).dump(), plain_week(data, today, games).dump()) << "round " << round;
        // The two ends are drawn independently, so `from` may be the later one; the plain answer
        // is then built from an empty map.
        auto const from = f.day_key(-static_cast<int>(corpus.below(400)));
        auto const to = f.day_key(-static_cast<int>(corpus.below(400)));
        ASSERT_EQ(cmd_apps_range(f.app(), from, to).dump(),
            plain_rows(data, from <= to ? plain_totals(data, from, to) : decltype(plain_totals(data, from, to)) {}, games, false, 5).dump())
            << "round " << round << " from " << from << " to " << to;
    }
}
