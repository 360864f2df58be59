// The tray tooltip's forms, and its refresh from today's record on the headless shell.
#include "lib/tray.h"
#include "support/comma_locale.h"
#include "support/headless_app.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Programs whose category comes from the user's overrides, so the built-in lists play no part.
Data record_with(std::string const& key, Day day)
{
    Data data;
    data.overrides = { { "code", "work" }, { "game", "play" }, { "misc", "neutral" } };
    data.days[key] = std::move(day);
    return data;
}

Day day_of(std::uint64_t work, std::uint64_t play, std::uint64_t other, std::uint64_t switches = 0)
{
    Day day;
    if (work)
        day.apps["code"] = work;
    if (play)
        day.apps["game"] = play;
    if (other)
        day.apps["misc"] = other;
    day.switches = switches;
    return day;
}

}

TEST(TrayTooltip, texts_for_every_case)
{
    std::string const today = "2025-03-07";
    Restored restored_work;
    restored_work.work = 600;
    Restored restored_other;
    restored_other.other = 20000;

    struct Case {
        char const* name;
        Data data;
        std::string tooltip;
    } cases[] = {
        { "no day today", record_with("2025-03-06", day_of(5000, 0, 0)), "ORVEN" },
        { "empty day", record_with(today, Day {}), "ORVEN — วันนี้ 0:00" },
        { "29 seconds round down", record_with(today, day_of(0, 0, 29)), "ORVEN — วันนี้ 0:00" },
        { "30 seconds round up", record_with(today, day_of(0, 0, 30)), "ORVEN — วันนี้ 0:01" },
        { "3,599 seconds", record_with(today, day_of(0, 0, 3599)), "ORVEN — วันนี้ 1:00" },
        { "36,000 seconds", record_with(today, day_of(0, 0, 36000)), "ORVEN — วันนี้ 10:00" },
        { "14:59 of work and play, 20 min other", record_with(today, day_of(600, 299, 1200)), "ORVEN — วันนี้ 0:35" },
        { "15 min of work", record_with(today, day_of(900, 0, 0)), "ORVEN — Focus 100% · Load 0.4" },
        { "work and play share", record_with(today, day_of(600, 300, 0)), "ORVEN — Focus 67% · Load 0.4" },
        { "a mixed day", record_with(today, day_of(18000, 3600, 1800, 45)), "ORVEN — Focus 83% · Load 11.2" },
        { "the maximum load", record_with(today, day_of(43200, 0, 0, 120)), "ORVEN — Focus 100% · Load 21.0" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tray_tooltip_text(c.data, today), c.tooltip);
        c.data.paused = true;
        EXPECT_EQ(tray_tooltip_text(c.data, today), "ORVEN — หยุดนับชั่วคราว");
    }

    SCOPED_TRACE("other devices' part");
    auto with_others = record_with(today, day_of(600, 0, 0));
    EXPECT_EQ(tray_tooltip_text(with_others, today), "ORVEN — วันนี้ 0:10");
    with_others.days[today].restored = restored_work;
    EXPECT_EQ(tray_tooltip_text(with_others, today), "ORVEN — Focus 100% · Load 0.5");
    auto past_a_day = record_with(today, day_of(0, 0, 80000));
    past_a_day.days[today].restored = restored_other;
    EXPECT_EQ(tray_tooltip_text(past_a_day, today), "ORVEN — วันนี้ 27:47");
}

TEST(TrayTooltip, the_load_keeps_its_decimal_point_where_the_locale_writes_a_comma)
{
    // The desktop toolkit puts the user's locale in force when the program starts.
    ScopedCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "localedef could not make de_DE.UTF-8";
    std::string const today = "2025-03-07";
    EXPECT_EQ(tray_tooltip_text(record_with(today, day_of(18000, 3600, 1800, 45)), today), "ORVEN — Focus 83% · Load 11.2");
    EXPECT_EQ(tray_tooltip_text(record_with(today, day_of(900, 0, 0)), today), "ORVEN — Focus 100% · Load 0.4");
}

TEST(TrayTooltip, refresh_reads_todays_local_day_and_reaches_the_icon_through_the_loop)
{
    // 1,700,000,000 s is 05:13 on 15 November in Bangkok and 17:13 on 14 November in New York.
    struct Case {
        char const* zone;
        std::string tooltip;
    } const cases[] = {
        { BANGKOK, "ORVEN — วันนี้ 0:10" },
        { NEW_YORK, "ORVEN" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        HeadlessApp h({ "orven", "--hidden" });
        h.clock.set_unix_sec(1'700'000'000);
        h.start();
        h.app.state().data->lock()->days["2023-11-15"] = day_of(0, 0, 600);
        std::thread sampler([&] { refresh_tray_tooltip(h.app); });
        sampler.join();
        EXPECT_EQ(h.shell.tray_tooltip("main"), "ORVEN");
        h.shell.run_pending();
        EXPECT_EQ(h.shell.tray_tooltip("main"), c.tooltip);
    }
}

TEST(TrayTooltip, a_paused_store_shows_the_product_name_until_the_first_refresh)
{
    ScopedTimeZone zone(BANGKOK);
    HeadlessApp first;
    first.start();
    first.app.state().data->lock()->paused = true;
    first.shell.choose_menu_item("main", "quit");

    HeadlessApp h;
    h.write_store(first.read_store());
    h.start();
    h.shell.run_pending();
    EXPECT_EQ(h.shell.tray_tooltip("main"), "ORVEN");
    refresh_tray_tooltip(h.app);
    h.shell.run_pending();
    EXPECT_EQ(h.shell.tray_tooltip("main"), "ORVEN — หยุดนับชั่วคราว");
}
