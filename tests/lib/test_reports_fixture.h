// A real App with a registered AppState, a fake clock and a chosen time zone, for tests
// that call the reports directly.
#pragma once

#include "base/local_time.h"
#include "lib/app.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Well-known programs of the built-in lists.
inline constexpr char const* WORK_APP = "WINWORD";
inline constexpr char const* PLAY_APP = "TikTok";
inline constexpr char const* OTHER_APP = "some-tool";

inline Day make_day(std::initializer_list<std::pair<char const*, std::uint64_t>> apps)
{
    Day day;
    for (auto const& [key, sec] : apps)
        day.apps[key] = sec;
    return day;
}

// A day whose summary has the given work and play seconds.
inline Day work_play_day(std::uint64_t work, std::uint64_t play)
{
    Day day;
    if (work)
        day.apps[WORK_APP] = work;
    if (play)
        day.apps[PLAY_APP] = play;
    return day;
}

// The `key` of each program row, in order.
inline std::vector<std::string> keys_of(nlohmann::json const& rows)
{
    std::vector<std::string> out;
    for (auto const& row : rows)
        out.push_back(row["key"]);
    return out;
}

class ReportFixture {
public:
    // `now_unix_sec` is the instant the fake clock shows; `zone` the TZ for the test.
    ReportFixture(char const* zone, std::int64_t now_unix_sec, Data data = {})
        : m_zone(zone)
        , m_clock(now_unix_sec * 1000)
        , m_app(Services { nullptr, &m_clock, nullptr })
    {
        m_app.register_state(std::make_unique<AppState>(m_dir / "orven.json", std::move(data)));
    }

    App& app() { return m_app; }
    AppState& state() { return m_app.state(); }
    FakeClock& clock() { return m_clock; }

    // The key of the day `offset` days from today (negative: earlier).
    std::string day_key(int offset) const
    {
        return step_day_key(*parse_day_key(day_key_at(m_clock.now_unix_sec())), offset);
    }

    void put_day(int offset, Day day) { m_app.state().data->lock()->days[day_key(offset)] = std::move(day); }

private:
    TempDir m_dir;
    ScopedTimeZone m_zone;
    FakeClock m_clock;
    App m_app;
};

// 2025-03-07 00:30 in Bangkok, still 2025-03-06 in UTC.
inline constexpr std::int64_t BANGKOK_NOW = 1741282200;
// 2025-03-10 00:30 in New York, the day after clocks went forward.
inline constexpr std::int64_t NEW_YORK_AFTER_SPRING = 1741581000;
