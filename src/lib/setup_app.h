// The start-up step the shell runs once its loop is ready: store, device id, games,
// the one AppState, the tray, the window, and the program's threads.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class App;

// The one launch argument the program reads; log-on launches pass it.
inline constexpr std::string_view HIDDEN_ARG = "--hidden";

// Whether any argument, the program path included, is exactly "--hidden".
bool has_hidden_arg(std::vector<std::string> const& args);

// <roaming>/app.orven.desktop/orven.json
std::filesystem::path store_path_in(std::filesystem::path const& roaming_dir);

Result<void> setup_app(App& app);
