// The summary of a busy day: 60 programs, each classified against the built-in lists.
#include "day/classifier.h"
#include "day/day_summary.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct BusyDay {
    Day day;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> overrides;
};

// A mix of what a real day holds: listed programs found by key, others found only by their
// display name or its prefix, detected games, overrides, and programs no rule knows.
BusyDay make_busy_day()
{
    BusyDay b;
    char const* const listed[] = { "WINWORD", "EXCEL", "chrome-helper", "Code", "Slack", "Zoom", "Figma",
        "obs64", "Photoshop", "TikTok", "Netflix", "cs2", "explorer", "Discord", "Spotify", "steam",
        "Notepad", "Taskmgr", "devenv", "Postman" };
    std::uint64_t secs = 37;
    for (auto key : listed) {
        b.day.apps[key] = secs;
        secs = secs * 7 % 5000 + 11;
    }
    char const* const described[] = { "Visual Studio Code - Insiders", "Microsoft Teams (work preview)",
        "Adobe Acrobat Reader DC", "Zoom Workplace", "LINE Desktop", "Spotify Premium",
        "Discord PTB", "League of Legends (TM) Client", "Notion Calendar App", "  Obsidian  " };
    for (int i = 0; i < 10; ++i) {
        auto key = "tool" + std::to_string(i);
        b.day.apps[key] = secs;
        b.names[key] = described[i];
        secs = secs * 7 % 5000 + 11;
    }
    for (int i = 0; i < 25; ++i) {
        auto key = "Unknown Program " + std::to_string(i);
        b.day.apps[key] = secs;
        if (i % 2 == 0)
            b.names[key] = "Some Vendor Utility " + std::to_string(i);
        secs = secs * 7 % 5000 + 11;
    }
    for (int i = 0; i < 5; ++i) {
        auto key = "GameTitle" + std::to_string(i);
        b.day.apps[key] = secs;
        GAMES.lock()->insert("gametitle" + std::to_string(i));
        secs = secs * 7 % 5000 + 11;
    }
    b.overrides = { { "excel", "play" }, { "unknown program 3", "work" }, { "discord", "neutral" } };
    b.day.switches = 412;
    b.day.breaks = 6;
    b.day.deepMax = 5400;
    b.day.restored = Restored { 7200, 1800, 600, 90, 2, 3600, {} };
    return b;
}

void BM_day_summary_60_programs(benchmark::State& state)
{
    auto const b = make_busy_day();
    if (b.day.apps.size() != 60)
        state.SkipWithError("the day must hold 60 programs");
    for (auto _ : state) {
        auto s = day_summary(b.day, b.names, b.overrides, IncludeRestored::yes);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_day_summary_60_programs);

// The usual day on Linux: desktop entries name every program, the lists hold Windows
// names, so no rule matches and every word of every name is tried.
struct UnknownNamedDay {
    Day day;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> overrides = { { "excel", "play" } };

    UnknownNamedDay()
    {
        std::uint64_t secs = 37;
        for (int i = 0; i < 60; ++i) {
            auto key = "tool-" + std::to_string(i);
            day.apps[key] = secs = secs * 7 % 5000 + 11;
            names[key] = "Desktop Vendor Suite Utility " + std::to_string(i);
        }
        day.switches = 412;
        day.restored = Restored { 7200, 1800, 600, 90, 2, 3600, {} };
    }
};

void BM_day_summary_60_unknown_named_programs(benchmark::State& state)
{
    UnknownNamedDay const b;
    for (auto _ : state) {
        auto s = day_summary(b.day, b.names, b.overrides, IncludeRestored::yes);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_day_summary_60_unknown_named_programs);

// The first summary after an override changed: every program is classified again.
void BM_day_summary_60_unknown_named_programs_after_a_change(benchmark::State& state)
{
    UnknownNamedDay b;
    bool flip = false;
    for (auto _ : state) {
        b.overrides["someone else"] = (flip = !flip) ? "work" : "play";
        auto s = day_summary(b.day, b.names, b.overrides, IncludeRestored::yes);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_day_summary_60_unknown_named_programs_after_a_change);

void BM_classify_app(benchmark::State& state)
{
    struct Probe {
        char const* key;
        char const* name;
    } const probes[] = {
        { "WINWORD", "" },                                   // found by key in the first list
        { "tool", "Visual Studio Code - Insiders" },         // found by the name's prefix
        { "Unknown Program", "Some Vendor Utility" },        // every list and the games set tried
        { "\xC3\x89" "diteur", "\xC3\x89" "diteur de texte" }, // non-ASCII: lower-cased through ICU
    };
    auto const& p = probes[state.range(0)];
    std::map<std::string, std::string> const overrides = { { "excel", "play" } };
    for (auto _ : state)
        benchmark::DoNotOptimize(classify_app(p.key, p.name, overrides));
}
BENCHMARK(BM_classify_app)->DenseRange(0, 3);

}
