// The reports the page asks for most: `today` every two seconds, `history` with n 400
// about once a minute. Each is timed alone and with the JSON text the bridge sends.
#include "base/clock.h"
#include "base/local_time.h"
#include "day/classifier.h"
#include "lib/app.h"
#include "lib/report_today.h"
#include "lib/reports.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// 2025-03-07 15:00 in Bangkok.
constexpr std::int64_t NOW_SEC = 1741334400;

// Time stands still at the instant the Store counts its days back from, so the dates do not depend
// on when the bench runs.
class FixedClock final : public Clock {
public:
    virtual std::int64_t now_unix_ms() const override { return NOW_SEC * 1000; }
    virtual std::int64_t monotonic_ms() const override { return 0; }
};

// The 30000 seconds are 8 h 20 min, so first falls at 06:40 and last at 15:00 Bangkok time. Both
// fillers call this last.
void fill_totals(Day& day)
{
    day.switches = 400;
    day.breaks = 5;
    day.deepMax = 4000;
    day.first = NOW_SEC - 30000;
    day.last = NOW_SEC;
}

// One day's programs as a real day holds them: listed programs, programs known by their
// display name, programs no rule knows, detected games, one ignored program.
void fill_day(Data& data, Day& day, int programs, std::uint64_t seed)
{
    static char const* const LISTED[] = { "WINWORD", "EXCEL", "Code", "Slack", "Zoom", "Figma", "obs64", "Photoshop",
        "TikTok", "Netflix", "cs2", "explorer", "Discord", "Spotify", "steam", "Notepad", "devenv", "Postman",
        "LockApp", "OUTLOOK" };
    // A fixed sequence instead of random numbers, so runs compare. Each value lies between 11 and
    // 5010 and the seed itself is never stored: 37 gives 270, then 1901, then 3318.
    std::uint64_t secs = seed;
    auto next = [&] { return secs = secs * 7 % 5000 + 11; };
    int made = 0;
    for (auto key : LISTED) {
        // A count below 20 ends here with exactly that many programs and neither hours nor totals;
        // the benchmarks ask for 40 or 60, which take all 20 keys and go on below.
        if (made++ == programs)
            return;
        day.apps[key] = next();
    }
    // made carries on from 20 while i starts at 0. With 60 programs i runs to 39, which gives five
    // games (0, 8, 16, 24, 32) and 20 display names, the games' own among them.
    for (int i = 0; made < programs; ++i, ++made) {
        std::string key = i % 8 == 0 ? "GameTitle" + std::to_string(i) : "Program " + std::to_string(i);
        day.apps[key] = next();
        if (i % 2 == 0)
            data.names[key] = "Vendor Utility " + std::to_string(i);
    }
    // Seventeen hours, 6 to 22. Braces evaluate from left to right, so the three draws of a bucket
    // come in a fixed order.
    for (std::uint8_t h = 6; h < 23; ++h)
        day.hours[h] = { next(), next() % 600, next() % 900 };
    fill_totals(day);
}

// The usual day on Linux: every program named by its desktop entry, none on the lists.
void fill_unknown_named_day(Data& data, Day& day, int programs, std::uint64_t seed)
{
    std::uint64_t secs = seed;
    for (int i = 0; i < programs; ++i) {
        auto key = "tool-" + std::to_string(i);
        day.apps[key] = secs = secs * 7 % 5000 + 11;
        // The name depends on i alone, so 400 days of 40 programs still leave just 40 names in the
        // data.
        data.names[key] = "Desktop Vendor Suite Utility " + std::to_string(i);
    }
    // The third value reads secs after the first has advanced it; the order inside braces
    // guarantees that.
    for (std::uint8_t h = 6; h < 23; ++h)
        day.hours[h] = { secs = secs * 7 % 5000 + 11, 0, secs % 900 };
    fill_totals(day);
}

// A filled app for one benchmark. The clock is declared before the app, which is given its
// address, so it is built first and destroyed last.
struct Store {
    FixedClock clock;
    App app { Services { nullptr, &clock, nullptr } };

    enum class Programs {
        mixed,
        unknown_named,
    };

    Store(int days, int programs_a_day, Programs programs = Programs::mixed)
    {
        // Must come before the first day key is made. The 1 replaces a TZ already in the
        // environment, and the setting holds for the whole process, also after this Store is gone.
        setenv("TZ", "Asia/Bangkok", 1);
        tzset();
        Data data;
        // Dereferenced unchecked, because the key was made by day_key_at just before.
        auto today = *parse_day_key(day_key_at(NOW_SEC));
        for (int i = 0; i < days; ++i) {
            // Day 0 is today and the others go back from it, one entry per date. The seed grows
            // with i, so neighbouring days hold different seconds.
            auto& day = data.days[step_day_key(today, -i)];
            if (programs == Programs::mixed)
                fill_day(data, day, programs_a_day, 37 + i);
            else
                fill_unknown_named_day(data, day, programs_a_day, 37 + i);
            // Starts with today, so a one-day store has a restored part too; 400 days have 134.
            // Its single hour, 10, carries the same 3600, 600 and 300 as the totals.
            if (i % 3 == 0)
                day.restored = Restored { 3600, 600, 300, 40, 2, 1800, { { 10, Bucket { 3600, 600, 300 } } } };
        }
        // These keys are lower case, while a mixed day holds EXCEL, Program 3 and Discord. An
        // unknown_named day holds none of them.
        data.overrides = { { "excel", "play" }, { "program 3", "work" }, { "discord", "neutral" } };
        // The step of 8 must match the one in fill_day, or its GameTitle keys would have no entry
        // here. GAMES outlives the Store, so later stores insert the same eight titles again.
        for (int i = 0; i < 60; i += 8)
            GAMES.lock()->insert("gametitle" + std::to_string(i));
        // The data is moved away here, so it has to be complete by now, and app.state() is used
        // only after this.
        app.register_state(std::make_unique<AppState>("/nonexistent/orven.json", std::move(data)));
        app.state().tracker.lock()->current = "Code";
    }
};

// The store is built before the loop and not timed; freeing each answer happens inside the loop
// and is.
void BM_today_60_programs(benchmark::State& state)
{
    Store store(1, 60);
    for (auto _ : state) {
        auto today = cmd_today(store.app);
        benchmark::DoNotOptimize(today);
    }
}
BENCHMARK(BM_today_60_programs)->Unit(benchmark::kMicrosecond);

// Builds the report as well, so the text alone costs the difference from BM_today_60_programs.
void BM_today_60_programs_as_text(benchmark::State& state)
{
    Store store(1, 60);
    for (auto _ : state) {
        auto text = cmd_today(store.app).dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_today_60_programs_as_text)->Unit(benchmark::kMicrosecond);

void BM_history_400_days_40_programs(benchmark::State& state)
{
    Store store(400, 40);
    for (auto _ : state) {
        auto history = cmd_history(store.app, 400);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK(BM_history_400_days_40_programs)->Unit(benchmark::kMillisecond);

void BM_history_400_days_40_programs_as_text(benchmark::State& state)
{
    Store store(400, 40);
    for (auto _ : state) {
        auto text = cmd_history(store.app, 400).dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_history_400_days_40_programs_as_text)->Unit(benchmark::kMillisecond);

void BM_today_60_unknown_named_programs(benchmark::State& state)
{
    Store store(1, 60, Store::Programs::unknown_named);
    for (auto _ : state) {
        auto today = cmd_today(store.app);
        benchmark::DoNotOptimize(today);
    }
}
BENCHMARK(BM_today_60_unknown_named_programs)->Unit(benchmark::kMicrosecond);

// No report at all: today's answer copied and freed, which costs what making its objects and
// strings costs. The part of `today` above this is the report's own work.
void BM_today_60_unknown_named_programs_answer_copied(benchmark::State& state)
{
    Store store(1, 60, Store::Programs::unknown_named);
    auto const answer = cmd_today(store.app);
    for (auto _ : state) {
        auto copy = answer;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_today_60_unknown_named_programs_answer_copied)->Unit(benchmark::kMicrosecond);

// The first answer after the user changed a category: every program is classified again.
void BM_today_60_unknown_named_programs_after_a_change(benchmark::State& state)
{
    Store store(1, 60, Store::Programs::unknown_named);
    bool flip = false;
    for (auto _ : state) {
        // Flipping makes the stored value differ on each pass, starting with "work". No program of
        // the day has this key. The lock ends with the statement, before cmd_today runs.
        store.app.state().data->lock()->overrides["someone else"] = (flip = !flip) ? "work" : "play";
        auto today = cmd_today(store.app);
        benchmark::DoNotOptimize(today);
    }
}
BENCHMARK(BM_today_60_unknown_named_programs_after_a_change)->Unit(benchmark::kMicrosecond);

void BM_history_400_days_40_unknown_named_programs(benchmark::State& state)
{
    Store store(400, 40, Store::Programs::unknown_named);
    for (auto _ : state) {
        auto history = cmd_history(store.app, 400);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK(BM_history_400_days_40_unknown_named_programs)->Unit(benchmark::kMillisecond);

}
