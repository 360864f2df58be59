// The reports over several days: `history` with its streak, `week`, and `apps_range`.
// Each reads the record under the data lock and changes nothing. Days whose dates no day
// key can name (a clock past the year 9999 or before the year 0) are left out.
#pragma once

#include "shell/shell.h"

#include <cstdint>
#include <optional>
#include <string_view>

class App;

// At most this many days are listed, whatever the page asks.
inline constexpr std::uint32_t HISTORY_MAX_DAYS = 400;
inline constexpr std::uint32_t HISTORY_DEFAULT_DAYS = 30;

// The last n days, today first (30 when n is absent, at most 400), and the streak of good days.
shell::Json cmd_history(App& app, std::optional<std::uint32_t> n);

// The seven days ending today, oldest first, and the week's five largest programs.
shell::Json cmd_week(App& app);

// The five largest programs over the stored days whose keys lie between `from` and `to`,
// both included, compared as byte strings.
shell::Json cmd_apps_range(App& app, std::string_view from, std::string_view to);
