/*
 * Makes the tray icon with its menu and keeps its tooltip in step with the record. The callbacks
 * set in build_tray pass menu choices and clicks on to the handlers here and refer to `app`, which
 * must outlive the tray. refresh_tray_tooltip composes its text under the data lock and hands it
 * to the shell after releasing it.
 */
#include "lib/tray.h"
#include "base/clock.h"
#include "base/fatal.h"
#include "day/day_summary.h"
#include "lib/app.h"
#include "lib/window.h"
#include "shell/shell.h"

#include <charconv>
#include <cstdio>

namespace {

// Always with a decimal point: the toolkit puts the user's locale, which may write a
// comma, in force for printf.
std::string format_load(double load)
{
    // 2.34 becomes "2.3". to_chars writes no terminator, so the string is cut at the returned end.
    char text[32];
    auto const end = std::to_chars(text, text + sizeof text, load, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

// Whole minutes, half a minute rounding up, written H:MM with no bound on H.
std::string format_hours_minutes(std::uint64_t seconds)
{
    // 3569 s gives 59 minutes, "0:59"; 3570 s gives 60, "1:00".
    auto const minutes = (seconds + 30) / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(minutes / 60),
        static_cast<unsigned long long>(minutes % 60));
    return text;
}

}

Result<void> build_tray(App& app)
{
    auto& shell = app.shell();
    auto const& icon = shell.context().default_icon;
    if (!icon)
        fatal("the application has no default window icon for the tray");

    shell::TrayConfig config;
    config.id = std::string(TRAY_ID);
    config.icon = *icon;
    config.tooltip = "ORVEN";
    // The ids are the strings on_tray_menu compares; one it does not know does nothing.
    config.menu = {
        { "open", "เปิด ORVEN", false },
        { "web", "แดชบอร์ดบนเว็บ", false },
        { "", "", true },
        { "quit", "ออกจาก ORVEN", false },
    };
    // Leaves the left click free for on_tray_click, which shows the window.
    config.menu_on_left_click = false;
    config.on_menu = [&app](std::string const& item_id) { on_tray_menu(app, item_id); };
    config.on_event = [&app](shell::TrayEvent const& event) { on_tray_click(app, event); };
    return shell.create_tray(std::move(config));
}

void on_tray_menu(App& app, std::string const& item_id)
{
    if (item_id == "open") {
        show_main_window(app);
    } else if (item_id == "web") {
        // The browser not opening is not reported.
        (void)open_dashboard(app);
    } else if (item_id == "quit") {
        // Saved before the exit, since the process ends without running destructors.
        save_state(app);
        app.shell().exit(0);
    }
}

void on_tray_click(App& app, shell::TrayEvent const& event)
{
    // Acts on the release alone, so a press does not show the window as well.
    if (event.kind == shell::TrayEventKind::click && event.button == shell::MouseButton::left && event.button_up)
        show_main_window(app);
}

// The first case that fits wins: paused, no record today, focus with load, and otherwise the
// active time, where 5400 s reads "1:30".
std::string tray_tooltip_text(Data const& data, std::string const& today)
{
    if (data.paused)
        return "ORVEN — หยุดนับชั่วคราว";
    auto day = data.days.find(today);
    if (day == data.days.end())
        return "ORVEN";
    auto const summary = day_summary(day->second, data.names, data.overrides, IncludeRestored::yes);
    if (summary.focus)
        return "ORVEN — Focus " + std::to_string(*summary.focus) + "% · Load " + format_load(summary.load);
    return "ORVEN — วันนี้ " + format_hours_minutes(summary.active);
}

void refresh_tray_tooltip(App& app)
{
    auto& state = app.state();
    std::string text;
    {
        auto data = state.data->lock();
        text = tray_tooltip_text(*data, today_key(app.clock().now_unix_sec()));
    }
    app.shell().set_tray_tooltip(std::string(TRAY_ID), text);
}

std::string dashboard_url()
{
    return std::string("https://") + ORVEN_DASHBOARD_HOST + "/app";
}

Result<void> open_dashboard(App& app)
{
    return app.shell().open_url(dashboard_url());
}
