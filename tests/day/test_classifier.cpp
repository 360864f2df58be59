/*
 * Checks how a program is put into work, play or neutral, first by pinning the built-in lists,
 * then the matching of one key and name against a list, then the full decision of classify_app.
 * Hand-written tables name the rules, and two wide comparisons hold the fast matching against a
 * plain walk over the entries. The detected games in GAMES and ICU's default locale belong to the
 * whole process, so small guard classes change them for one test and change them back.
 */
#include "day/classifier.h"
#include "support/program_corpus.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// Compares exactly, case included, unlike matches_app_list; the spelling of the entries is part of
// what is pinned.
bool contains(AppList list, std::string_view entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// Names put into the detected games by a test are taken out again when it ends.
class WithGames {
public:
    // The lock is held only inside the constructor, because classify_app takes it again when it
    // reads GAMES.
    explicit WithGames(std::vector<std::string> names)
        : m_names(std::move(names))
    {
        auto games = GAMES.lock();
        for (auto const& n : m_names)
            games->insert(n);
    }
    // Runs on an early return from a failed assertion as well, so the names do not leak into later
    // tests.
    ~WithGames()
    {
        auto games = GAMES.lock();
        for (auto const& n : m_names)
            games->erase(n);
    }

private:
    std::vector<std::string> m_names;
};

// ICU's default locale switched for one test; lower-casing must not follow it.
class WithIcuDefaultLocale {
public:
    // The old locale is copied in the initializer list, before the body replaces it. It has to be
    // a copy, as getDefault() returns a reference.
    explicit WithIcuDefaultLocale(char const* name)
        : m_old(icu::Locale::getDefault())
    {
        // ICU functions do nothing when handed a status that already holds a failure, so it must
        // start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~WithIcuDefaultLocale()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_old, status);
    }

private:
    icu::Locale m_old;
};

}

// The sizes catch an entry that is added, lost or doubled, and the samples catch one that is
// respelled. A deliberate change to a list has to change its size here.
TEST(AppLists, hold_exactly_the_built_in_entries)
{
    struct Case {
        char const* name;
        AppList list;
        std::size_t size;
        std::vector<std::string_view> some;
    } const cases[] = {
        { "work names", WORK_APP_NAMES, 88,
            { "Adobe Premiere Pro", "TikTok LIVE Studio", "olk", "PDF-XChange Editor", "Keynote" } },
        { "work exes", WORK_APP_EXES, 143,
            { "AfterFX", "Teams (work or school)", "soffice.bin", "notepad++", "TradingView" } },
        { "play", PLAY_APPS, 41, { "TikTok", "Disney+", "VALORANT-Win64-Shipping", "RiotClientServices" } },
        { "neutral", NEUTRAL_APPS, 29, { "explorer", "ORVEN", "orven-desktop", "NVIDIA app", "SecHealthUI" } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.list.size(), c.size) << c.name;
        for (auto entry : c.some)
            EXPECT_TRUE(contains(c.list, entry)) << c.name << ": " << entry;
    }
    // Case is kept: both spellings stand in the executable list, only one in the names.
    EXPECT_TRUE(contains(WORK_APP_EXES, "lightroom") && contains(WORK_APP_EXES, "Lightroom"));
    EXPECT_FALSE(contains(WORK_APP_NAMES, "lightroom"));
}

// Keys match only as a whole and with ASCII letters folded. Names are trimmed first and match as a
// whole or as an entry followed by a plain space. "Zoom Workplace" thus matches Zoom and "Zoomify"
// does not, while "Zoom " matches because trimming leaves the entry itself.
TEST(MatchesAppList, tests_key_name_and_name_prefix)
{
    struct Case {
        char const* name;
        AppList list;
        std::string key;
        std::string display;
        bool matches;
    } const cases[] = {
        { "key equal", WORK_APP_EXES, "WINWORD", "", true },
        { "key equal ignoring ascii case", WORK_APP_EXES, "wInWoRd", "", true },
        { "key matched against the names list too", WORK_APP_NAMES, "winword", "", true },
        { "key with a space is compared whole", WORK_APP_EXES, "teams (WORK or school)", "", true },
        { "key is never a prefix", WORK_APP_NAMES, "Code Helper", "", false },
        { "key longer than the entry", WORK_APP_EXES, "WINWORDX", "", false },
        { "non-ascii letters are not folded in keys", WORK_APP_EXES, "\xC3\x89XCEL", "", false }, // ÉXCEL
        { "name equal", WORK_APP_NAMES, "x", "Visual Studio Code", true },
        { "name equal in lower case, spaces around", WORK_APP_NAMES, "x", "  visual studio code \t", true },
        { "name trimmed of unicode spaces", WORK_APP_NAMES, "x", "\xE3\x80\x80" "Figma" "\xC2\xA0", true },
        { "name prefix then a space", WORK_APP_NAMES, "x", "Code Insiders build", true },
        { "name prefix then more letters", WORK_APP_NAMES, "x", "Zoomify", false },
        { "name prefix then a space, zoom", WORK_APP_NAMES, "x", "Zoom Workplace", true },
        { "name prefix needs one more character than the space", WORK_APP_NAMES, "x", "Zoom ", true },
        { "name prefix after a tab is no prefix", WORK_APP_NAMES, "x", "Zoom\tWorkplace", false },
        { "name prefix after a no-break space is no prefix", WORK_APP_NAMES, "x", "Zoom\xC2\xA0Workplace", false },
        { "entry with spaces as a prefix", PLAY_APPS, "x", "League of Legends (TM) Client", true },
        { "name made of spaces only", WORK_APP_NAMES, "x", "   ", false },
        // The Kelvin sign lower-cases to k: only the full-Unicode prefix test sees it.
        { "kelvin sign alone is not equal", WORK_APP_NAMES, "x", "\xE2\x84\xAA" "eynote", false },
        { "kelvin sign in a prefix", WORK_APP_NAMES, "x", "\xE2\x84\xAA" "eynote 13", true },
        { "unicode upper case in a prefix", WORK_APP_NAMES, "x", "SLACK \xC3\x89QUIPE", true },
        { "empty name, unknown key", NEUTRAL_APPS, "mystery", "", false },
        { "neither matches", PLAY_APPS, "WINWORD", "Microsoft Word", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(matches_app_list(c.list, c.key, c.display), c.matches) << c.name;
}

// Guards the quick lookup of the built-in lists: whatever it is prepared from, it must give the
// answer of the slow walk for every probe.
TEST(MatchesAppList, prepared_lists_answer_as_a_walk_over_the_entries)
{
    // A copy of a list is not recognised as built in, so it is walked entry by entry.
    std::vector<std::string> probes = { "", " ", "x", "Code", "Zoom Rooms", "\xE2\x84\xAA" "rita 5" };
    for (auto list : { WORK_APP_NAMES, WORK_APP_EXES, PLAY_APPS, NEUTRAL_APPS })
        for (auto entry : list) {
            std::string e(entry), upper(entry), lower(entry);
            // The cast to unsigned char is needed, because toupper on a negative char is
            // undefined.
            for (auto& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            for (auto& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Nine variants per entry, each near an edge of the rule: other case, a space or a
            // letter after it, spaces around it, the last character missing, a non-ASCII tail that
            // leaves the ASCII-only path, and a trailing no-break space.
            for (auto const& p : { e, upper, lower, e + " x", e + "x", " " + lower + " ", e.substr(0, e.size() - 1),
                     upper + " \xC3\x89", e + "\xC2\xA0" })
                probes.push_back(p);
        }
    for (auto list : { WORK_APP_NAMES, WORK_APP_EXES, PLAY_APPS, NEUTRAL_APPS }) {
        // The views still point at the same characters; only the array that holds them is new, and
        // that is enough for the list not to be recognised.
        std::vector<std::string_view> const copy(list.begin(), list.end());
        AppList const walked(copy);
        for (auto const& key : probes)
            for (auto const& display : { std::string(), key, "  " + key + " ", key + " Beta" })
                ASSERT_EQ(matches_app_list(list, key, display), matches_app_list(walked, key, display))
                    << "key [" << key << "] name [" << display << "] list size " << list.size();
    }
}

// The first rule that applies wins: override, work lists, play list or detected games, neutral
// list, and at last neutral with source "unknown". An override with any value other than exactly
// "work" or "play" still decides, as neutral with source "user": "banana" and "Work" both end
// there.
TEST(ClassifyApp, decides_by_override_lists_games_then_neutral)
{
    // "onenote" is also in the work lists, so it shows that a detected game does not outrank them.
    WithGames games({ "steam", "mygame", "onenote", "\xC3\xA9" "lan" }); // élan
    // Keys are looked up in lower case, so they have to be stored that way. The literals are split
    // after the escape because a hex escape takes in every hex digit that follows, and the "d" of
    // "diteur" is one.
    std::map<std::string, std::string> const overrides = {
        { "winword", "play" },
        { "excel", "banana" },
        { "powerpnt", "Work" },
        { "mygame", "work" },
        { "\xC3\xA9" "diteur", "work" }, // éditeur
        { "Outlook", "play" },           // not lower-cased, so never found
    };
    struct Case {
        char const* name;
        std::string key;
        std::string display;
        std::string_view cat;
        std::string_view source;
    } const cases[] = {
        { "override play beats the work lists", "WINWORD", "", "play", "user" },
        { "override of another value is neutral", "EXCEL", "", "neutral", "user" },
        { "override values are compared exactly", "POWERPNT", "", "neutral", "user" },
        { "override beats the detected games", "MyGame", "", "work", "user" },
        { "override key lower-cased in full unicode", "\xC3\x89" "DITEUR", "", "work", "user" }, // ÉDITEUR
        { "override stored in mixed case is never found", "Outlook", "", "work", "default" },
        { "work lists before the detected games", "ONENOTE", "", "work", "default" },
        { "work by display name", "code-oss", "Visual Studio Code", "work", "default" },
        { "work by name prefix", "x", "Code Helper Tool", "work", "default" },
        { "work lists before play", "TikTok", "TikTok LIVE Studio", "work", "default" },
        { "play by key", "tiktok", "", "play", "default" },
        { "play by name prefix", "x", "TikTok Desktop", "play", "default" },
        { "a longer key is no game", "MyGameX", "", "neutral", "unknown" },
        { "game detected, key lower-cased", "\xC3\x89LAN", "", "play", "default" }, // ÉLAN
        { "games before neutral", "Steam", "", "play", "default" },
        { "neutral by key", "explorer", "", "neutral", "default" },
        { "this program", "ORVEN", "", "neutral", "default" },
        { "neutral by name", "x", "Spotify Premium", "neutral", "default" },
        { "nothing matched", "mystery", "Mystery Tool", "neutral", "unknown" },
        { "zoom continued without a space", "x", "Zoomer", "neutral", "unknown" },
    };
    for (auto const& c : cases) {
        auto const got = classify_app(c.key, c.display, overrides);
        EXPECT_EQ(got.cat, c.cat) << c.name;
        EXPECT_EQ(got.source, c.source) << c.name;
    }
}

TEST(ClassifyApp, lower_casing_ignores_the_default_locale)
{
    WithIcuDefaultLocale turkish("tr_TR");
    // In Turkish, I lower-cases to a dotless i; in the root locale it is i. The Thai text
    // keeps the name off the ASCII-only path.
    auto const got = classify_app("x", "LINE Desktop \xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99", {});
    EXPECT_EQ(got.cat, "work");
    EXPECT_EQ(classify_app("INTELLIJ\xC3\x89", "", { { "intellij\xC3\xA9", "play" } }).cat, "play");
}

// This form of classify_app reads GAMES under its own lock, so callers that hold data and then
// tracker take a third lock here. The order of the ranks has to allow that.
TEST(ClassifyApp, runs_with_the_data_and_tracker_locks_held)
{
    Guarded<int> data(LockRank::data, 0), tracker(LockRank::tracker, 0);
    // Built before the two locks are taken and destroyed after they are released, so its own
    // locking of GAMES never happens under them.
    WithGames games({ "cs2x" });
    auto d = data.lock();
    auto t = tracker.lock();
    EXPECT_EQ(classify_app("CS2X", "", {}).cat, "play");
}

// 40 rounds of 500 programs are compared with plain_classify, which spells the rule out. The seed
// is fixed, so a failure can be run again with the same programs.
TEST(ClassifyApp, answers_as_the_rule_walked_entry_by_entry_over_a_random_corpus)
{
    ProgramCorpus corpus(20250307);
    for (int round = 0; round < 40; ++round) {
        std::map<std::string, std::string> overrides;
        std::set<std::string> games;
        std::vector<std::pair<std::string, std::string>> programs;
        for (int i = 0; i < 500; ++i) {
            auto key = corpus.key();
            // Some programs use their key as their name, which lets key and name rules meet on the
            // same text.
            auto name = corpus.below(8) == 0 ? key : corpus.name();
            if (corpus.below(10) == 0)
                overrides[lower_unicode(key)] = corpus.override_value();
            // Some games keep the spelling of the key. Lookup uses the lower-cased key, so a game
            // stored with capitals must not be found, and the plain rule has to agree.
            if (corpus.below(10) == 0)
                games.insert(corpus.below(4) ? lower_unicode(key) : key);
            programs.emplace_back(std::move(key), std::move(name));
        }
        for (auto const& [key, name] : programs) {
            // The games are passed in here, so GAMES plays no part in this comparison.
            auto const expected = plain_classify(key, name, overrides, games);
            ASSERT_EQ(classify_app(key, name, overrides, games), expected) << "key [" << key << "] name [" << name << "]";
            for (auto list : { WORK_APP_NAMES, WORK_APP_EXES, PLAY_APPS, NEUTRAL_APPS })
                ASSERT_EQ(matches_app_list(list, key, name), plain_matches(list, key, name))
                    << "key [" << key << "] name [" << name << "] list size " << list.size();
        }
        // The same answers with the games read from `GAMES` under its lock.
        std::set<std::string> const before = *GAMES.lock();
        *GAMES.lock() = games;
        // Every seventh program, 72 per round, is enough here: the rule was compared in full
        // above, and only the source of the games differs. The lock for the assignment ended with
        // its statement, so classify_app can take it.
        for (std::size_t i = 0; i < programs.size(); i += 7) {
            auto const& [key, name] = programs[i];
            ASSERT_EQ(classify_app(key, name, overrides), plain_classify(key, name, overrides, games)) << "key [" << key << "]";
        }
        *GAMES.lock() = before;
    }
}
