// The tray icon "main": its menu, its clicks, its tooltip, and the web dashboard.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

class App;
struct Data;
namespace shell {
struct TrayEvent;
}

inline constexpr std::string_view TRAY_ID = "main";

// Builds the menu and the icon; a failure is returned (start-up ends with it).
Result<void> build_tray(App& app);

void on_tray_menu(App& app, std::string const& item_id);
void on_tray_click(App& app, shell::TrayEvent const& event);

// The tooltip for the record as it stands on day `today`. The caller holds the data lock.
std::string tray_tooltip_text(Data const& data, std::string const& today);

// Sets the tooltip from today's record. Any thread; the caller holds no lock of AppState.
void refresh_tray_tooltip(App& app);

// "https://<dashboard host>/app"
std::string dashboard_url();
// Opens the web dashboard in the default browser.
Result<void> open_dashboard(App& app);
