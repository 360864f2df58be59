/*
 * Compares the categories a report works with against `classify_app` asked afresh for the same
 * program, while names, overrides and the process-wide `GAMES` keep changing. `World` holds that
 * changing state and draws programs from a corpus. `expect_decided_afresh` first records the
 * direct decisions, then asks a `ProgramCategories` object and `day_summary` for theirs, so an
 * answer left over from an earlier state shows as a difference. Other tests compare whole
 * summaries with a plain reference and look programs up under held locks.
 */
#include "day/program_categories.h"
#include "day/day_summary.h"
#include "support/program_corpus.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Texts = std::map<std::string, std::string>;

// What the reports read: the record's names and overrides, and `GAMES`, which the test
// puts back as it found it.
struct World {
    ProgramCorpus corpus { 104 };
    std::vector<std::string> keys;
    Texts names;
    Texts overrides;
    KeptGames kept;

    World()
    {
        for (int i = 0; i < 300; ++i)
            add_program();
    }

    // A draw of 0 out of three leaves the key without a name, so reports meet both named and
    // unnamed programs.
    void add_program()
    {
        keys.push_back(corpus.key());
        if (corpus.below(3))
            names[keys.back()] = corpus.name();
    }
    std::string const& some_key() { return keys[corpus.below(keys.size())]; }
};

// Every key as `classify_app` decides it now, reading `GAMES` afresh, and each summary of
// a day of all the programs as the sum of those decisions.
void expect_decided_afresh(World& w, char const* step)
{
    Day day;
    std::uint64_t sec = 1;
    // The seconds run 1, 2, 3 and so on, never 0, so a single program put in the wrong category
    // changes two of the sums.
    for (auto const& key : w.keys)
        day.apps[key] = sec++;
    struct Expected {
        std::string_view name;
        Classification classification;
    };
    std::vector<Expected> expected;
    DaySummary plain;
    for (auto const& [key, sec] : day.apps) {
        auto const found = w.names.find(key);
        // A missing name and an empty one both reach the classifier as empty text. The view points
        // into `w.names`, which must stay unchanged until the checks below are done.
        std::string_view const name = found == w.names.end() ? std::string_view() : std::string_view(found->second);
        expected.push_back({ name, classify_app(key, name, w.overrides) });
        auto const cat = expected.back().classification.cat;
        (cat == "work" ? plain.work : cat == "play" ? plain.play : plain.other) += sec;
    }
    {
        ProgramCategories categories(w.names, w.overrides);
        // Walks in step with the loop below, which relies on `day.apps` being left untouched since
        // `expected` was filled from it.
        auto next = expected.begin();
        for (auto const& [key, sec] : day.apps) {
            auto const& want = *next++;
            // Asked twice in one report: the second answer comes from what the first decided.
            for (int ask = 0; ask < 2; ++ask) {
                auto const got = categories.of(key);
                // A failed ASSERT leaves only this function, so a caller that loops has to ask
                // `HasFatalFailure` itself to stop.
                ASSERT_EQ(got.classification, want.classification) << step << ": key [" << key << "] name [" << want.name << "]";
                ASSERT_EQ(got.name, want.name) << step << ": key [" << key << "]";
            }
        }
    }
    auto const summary = day_summary(day, w.names, w.overrides, IncludeRestored::no);
    EXPECT_EQ(summary.work, plain.work) << step;
    EXPECT_EQ(summary.play, plain.play) << step;
    EXPECT_EQ(summary.other, plain.other) << step;
}

}

TEST(ProgramCategories, follow_every_change_of_names_overrides_and_games)
{
    World w;
    struct Change {
        char const* name;
        std::function<void(World&)> apply;
    } const changes[] = {
        { "nothing changed", [](World&) {} },
        { "a name appears", [](World& w) { w.names[w.some_key()] = w.corpus.name(); } },
        { "a name is replaced", [](World& w) {
             // `names[key]` adds an empty entry when the key has no name, and that key then gets
             // "Visual Studio Code". For a named key the map keeps its size and only the text
             // changes.
             auto const& key = w.some_key();
             w.names[key] = w.names[key] == "Visual Studio Code" ? "Mystery Tool" : "Visual Studio Code";
         } },
        { "a name becomes empty", [](World& w) { w.names[w.some_key()] = ""; } },
        { "a name goes", [](World& w) { w.names.erase(w.some_key()); } },
        { "an override is set", [](World& w) { w.overrides[lower_unicode(w.some_key())] = w.corpus.override_value(); } },
        { "an override changes its value in place", [](World& w) {
             // Without this check `begin()` of an empty map would be dereferenced.
             if (!w.overrides.empty())
                 w.overrides.begin()->second = w.overrides.begin()->second == "play" ? "work" : "play";
         } },
        { "an override goes", [](World& w) {
             if (!w.overrides.empty())
                 w.overrides.erase(std::next(w.overrides.begin(), w.corpus.below(w.overrides.size())));
         } },
        { "the overrides are replaced by an equal copy", [](World& w) { w.overrides = Texts(w.overrides); } },
        { "a game is recorded", [](World& w) { GAMES.lock()->insert(lower_unicode(w.some_key())); } },
        { "a game is taken out", [](World&) {
             auto games = GAMES.lock();
             if (!games->empty())
                 games->erase(games->begin());
         } },
        { "the games are replaced by as many others", [](World& w) {
             // The new set has the same size as the old, so a change noticed only by counting
             // games would be missed. With no games recorded the loop does not run and the set
             // stays empty.
             auto games = GAMES.lock();
             std::set<std::string> others;
             while (others.size() < games->size())
                 others.insert(lower_unicode(w.some_key()) + std::to_string(others.size()));
             *games = others;
         } },
        { "the games are cleared", [](World&) { GAMES.lock()->clear(); } },
        { "a program is new", [](World& w) { w.add_program(); } },
    };
    expect_decided_afresh(w, "first report");
    for (int round = 0; round < 300; ++round) {
        auto const& change = changes[w.corpus.below(std::size(changes))];
        change.apply(w);
        expect_decided_afresh(w, change.name);
        if (HasFatalFailure())
            return;
    }
}

TEST(ProgramCategories, more_programs_than_are_kept_still_answer_right)
{
    World w;
    for (int i = 0; i < 5000; ++i)
        w.add_program();
    for (int report = 0; report < 3; ++report) {
        expect_decided_afresh(w, "many programs");
        // The first report reads the original name and the next two read "Slack", so the key's
        // earlier answer must not survive.
        w.names[w.keys.front()] = "Slack";
    }
}

TEST(ProgramCategories, summaries_of_many_days_equal_each_program_classified_alone)
{
    World w;
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    for (int round = 0; round < 200; ++round) {
        Day day;
        // A day gets up to 59 draws, possibly none. About one in twenty draws lies within 2 of
        // MAX, so two of them in one category make the sum saturate.
        for (int i = 0, n = static_cast<int>(w.corpus.below(60)); i < n; ++i)
            day.apps[w.some_key()] = w.corpus.below(20) == 0 ? MAX - w.corpus.below(3) : w.corpus.below(9000);
        day.switches = w.corpus.below(500);
        day.breaks = w.corpus.below(9);
        day.deepMax = w.corpus.below(7200);
        if (w.corpus.below(2))
            day.restored = Restored { w.corpus.below(9000), w.corpus.below(9000), w.corpus.below(900), 5, 1, 4000, {} };
        if (round % 10 == 0)
            w.overrides[lower_unicode(w.some_key())] = w.corpus.override_value();
        if (round % 15 == 0)
            GAMES.lock()->insert(lower_unicode(w.some_key()));

        for (auto include : { IncludeRestored::no, IncludeRestored::yes }) {
            // Copies the set under a lock that ends with this statement, so the reference works on
            // its own copy and the lock is free when `day_summary` runs.
            std::set<std::string> const games = *GAMES.lock();
            auto const expected = plain_day_summary(day, w.names, w.overrides, games, include);
            EXPECT_EQ(day_summary(day, w.names, w.overrides, include), expected) << "round " << round;
            ProgramCategories categories(w.names, w.overrides);
            EXPECT_EQ(day_summary(day, categories, include), expected) << "round " << round;
        }
    }
}

TEST(ProgramCategories, are_read_with_the_data_and_tracker_locks_held)
{
    // Checked builds abort on a lock taken out of order; this is the order every report keeps.
    Guarded<int> data(LockRank::data, 0), tracker(LockRank::tracker, 0);
    // Both guards live to the end of the test, so building the object and both lookups happen
    // while data and tracker are locked.
    auto d = data.lock();
    auto t = tracker.lock();
    Texts const names { { "code-oss", "Visual Studio Code" } };
    Texts const overrides;
    ProgramCategories categories(names, overrides);
    EXPECT_EQ(categories.of("code-oss").classification.cat, "work");
    EXPECT_EQ(categories.of("code-oss").name, "Visual Studio Code");
}
