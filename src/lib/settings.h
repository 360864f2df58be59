// The user's choices that the page sets: a program's category, the pause switch, the end
// of the introduction, launch at log-on, and opening the web dashboard.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <string_view>

class App;

// Stores `cat` ("work", "play" or "neutral", exactly) as the override of the lower-cased
// key; any other text removes the override. Saves.
shell::Json cmd_set_category(App& app, std::string_view key, std::string_view cat);
// Saves, then refreshes the tray tooltip.
shell::Json cmd_set_paused(App& app, bool paused);
shell::Json cmd_finish_onboarding(App& app);
// False when the question fails.
shell::Json cmd_get_autostart(App& app);
// The registration's state afterwards, or the error text of a failed change.
Result<shell::Json> cmd_set_autostart(App& app, bool on);
shell::Json cmd_open_web(App& app);
