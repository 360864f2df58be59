#include "win/tick.h"
#include "base/local_time.h"
#include "day/classifier.h"

#include <algorithm>

namespace {

// Idle time from which nobody is at the keyboard.
constexpr std::uint64_t ABSENT_AFTER_SEC = 180;
// An absence this long is a break.
constexpr std::int64_t BREAK_MIN_SEC = 300;
// Samples are kept this long for the roll-back.
constexpr std::int64_t SAMPLE_KEEP_SEC = 185;
// More play than this in a row ends the run of deep work.
constexpr std::uint64_t PLAY_STREAK_MAX_SEC = 59;
constexpr std::int64_t STALL_MS = 3000;

Category category_of(std::string_view cat)
{
    if (cat == "work")
        return Category::work;
    if (cat == "play")
        return Category::play;
    return Category::other;
}

std::uint64_t& bucket_field(Bucket& bucket, Category category)
{
    switch (category) {
    case Category::work:
        return bucket.work;
    case Category::play:
        return bucket.play;
    case Category::other:
        break;
    }
    return bucket.other;
}

void take_back(std::uint64_t& value, std::uint64_t secs)
{
    value -= std::min(value, secs);
}

void end_absence(Data& data, Tracker& tracker, TickFacts const& facts)
{
    tracker.idle = false;
    std::int64_t const gap = facts.now_sec - tracker.away_since;
    if (gap < BREAK_MIN_SEC)
        return;
    auto& day = day_entry(data, facts.day_key);
    day.breaks += 1 + static_cast<std::uint64_t>(std::min<std::int64_t>(gap, 3600) / 1800);
    day.away += static_cast<std::uint64_t>(gap);
    day.back = facts.now_sec;
    day.deepCur = 0;
}

void credit_seconds(Data& data, Tracker& tracker, TickFacts const& facts, Day& day)
{
    auto const& key = facts.program.key;
    auto const category = category_of(classify_app(key, facts.program.name, data.overrides).cat);
    day.apps[key] += facts.secs;
    bucket_field(day.hours[facts.hour], category) += facts.secs;
    if (category == Category::work) {
        tracker.play_streak = 0;
        day.deepCur += facts.secs;
        day.deepMax = std::max(day.deepMax, day.deepCur);
    } else if (category == Category::play) {
        tracker.play_streak += facts.secs;
        if (tracker.play_streak > PLAY_STREAK_MAX_SEC)
            day.deepCur = 0;
    }
    tracker.samples.push_back(Sample { facts.day_key, key, facts.now_sec, facts.secs, facts.hour, category });
    while (!tracker.samples.empty() && tracker.samples.front().tick_at < facts.now_sec - SAMPLE_KEEP_SEC)
        tracker.samples.pop_front();
}

void active_tick(Data& data, Tracker& tracker, TickFacts const& facts)
{
    if (tracker.idle)
        end_absence(data, tracker, facts);
    // Any active tick makes today's record, with or without a program in front.
    auto& day = day_entry(data, facts.day_key);
    if (day.first == 0)
        day.first = facts.now_sec;
    day.last = facts.now_sec;

    if (facts.program.kind == ForegroundProgram::Kind::nothing)
        return;
    std::string const key = facts.program.kind == ForegroundProgram::Kind::browser ? "browser" : facts.program.key;
    if (tracker.current && *tracker.current != key)
        day.switches += 1;
    tracker.current = key;
    // The browser never receives seconds: its tabs are the programs that matter.
    if (facts.program.kind == ForegroundProgram::Kind::browser || facts.secs == 0)
        return;
    credit_seconds(data, tracker, facts, day);
}

void undo_sample(Data& data, Sample const& sample)
{
    auto const found = data.days.find(sample.day_key);
    if (found == data.days.end())
        return;
    auto& day = found->second;
    if (auto const app = day.apps.find(sample.program_key); app != day.apps.end()) {
        if (app->second <= sample.secs)
            day.apps.erase(app);
        else
            app->second -= sample.secs;
    }
    if (auto const bucket = day.hours.find(sample.hour_of_day); bucket != day.hours.end())
        take_back(bucket_field(bucket->second, sample.category), sample.secs);
    if (sample.category == Category::work)
        take_back(day.deepCur, sample.secs);
}

// Nobody was there since `now - idle`: the seconds credited since then are taken back,
// each from the day that received them.
void start_absence(Data& data, Tracker& tracker, TickFacts const& facts)
{
    tracker.idle = true;
    tracker.away_since = facts.now_sec - static_cast<std::int64_t>(facts.idle_sec);
    while (!tracker.samples.empty() && tracker.samples.back().tick_at > tracker.away_since) {
        undo_sample(data, tracker.samples.back());
        tracker.samples.pop_back();
    }
    tracker.samples.clear();
    tracker.current.reset();
}

}

std::uint64_t advance_clock(SamplerClock& clock, std::int64_t monotonic_ms)
{
    std::int64_t elapsed = std::max<std::int64_t>(monotonic_ms - clock.last_monotonic_ms, 0);
    clock.last_monotonic_ms = monotonic_ms;
    // A tick over 3 s counts as 0: the machine slept or the thread stalled.
    if (elapsed > STALL_MS)
        elapsed = 0;
    std::uint64_t const total = clock.carry_ms + static_cast<std::uint64_t>(elapsed);
    clock.carry_ms = total % 1000;
    return total / 1000;
}

TickFacts tick_facts(std::uint64_t secs, ForegroundProgram program, std::uint64_t idle_sec, std::int64_t now_sec)
{
    auto const local = local_time(now_sec);
    return TickFacts {
        secs,
        std::move(program),
        idle_sec,
        now_sec,
        format_day_key(local.year, local.month, local.day),
        static_cast<std::uint8_t>(local.seconds_of_day() / 3600),
    };
}

TickFacts tick_facts(std::uint64_t secs, ForegroundProgram program, std::uint64_t idle_sec, std::int64_t now_sec, LocalHour& local_hour)
{
    auto const local = local_hour.at(now_sec);
    return TickFacts { secs, std::move(program), idle_sec, now_sec, local.day_key, local.hour };
}

void credit_tick(Data& data, Tracker& tracker, TickFacts const& facts)
{
    // The latest description wins, on idle ticks too.
    if (facts.program.kind == ForegroundProgram::Kind::program && !facts.program.name.empty()) {
        auto const it = data.names.find(facts.program.key);
        if (it == data.names.end())
            data.names.emplace(facts.program.key, facts.program.name);
        else if (it->second != facts.program.name)
            it->second = facts.program.name;
    }
    if (facts.idle_sec < ABSENT_AFTER_SEC)
        active_tick(data, tracker, facts);
    else if (!tracker.idle)
        start_absence(data, tracker, facts);
}

void paused_tick(Tracker& tracker)
{
    tracker.current.reset();
}
