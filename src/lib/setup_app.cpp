/*
 * Brings the program up in a fixed order: load the record, complete and save it, register it as
 * the app's state, then build the tray, show the window and start the background work.
 * Registration comes before the sampler's start because that reads app.state(). A failure of the
 * roaming folder or the tray returns before the sampler and the sync loop start.
 */
#include "lib/setup_app.h"
#include "base/clock.h"
#include "day/classifier.h"
#include "lib/app.h"
#include "lib/app_context.h"
#include "lib/cloud_commands.h"
#include "lib/device_id.h"
#include "lib/tracker_thread.h"
#include "lib/tray.h"
#include "lib/window.h"
#include "shell/shell.h"
#include "store/store_file.h"

#include <memory>

bool has_hidden_arg(std::vector<std::string> const& args)
{
    for (auto const& arg : args)
        if (arg == HIDDEN_ARG)
            return true;
    return false;
}

std::filesystem::path store_path_in(std::filesystem::path const& roaming_dir)
{
    return roaming_dir / APP_IDENTIFIER / "orven.json";
}

Result<void> setup_app(App& app)
{
    auto& shell = app.shell();
    auto roaming = shell.roaming_dir();
    if (!roaming)
        return tl::unexpected(roaming.error());
    auto store_path = store_path_in(*roaming);

    auto data = load_data(store_path, app.protection(), app.clock().now_unix_ms());
    if (data.device_id.empty())
        data.device_id = new_device_id();
    *GAMES.lock() = data.games;
    // The state is not registered yet, so this save goes straight through the store.
    // A failed save is ignored: the next one writes the whole record again.
    (void)save_data(data, store_path, app.protection(), app.clock().now_unix_ms());

    // Both locals are moved from here; later code must go through app.state().
    app.register_state(std::make_unique<AppState>(std::move(store_path), std::move(data)));

    if (auto tray = build_tray(app); !tray)
        return tray;
    // A hidden launch has just the tray, whose menu or left click shows the window later.
    if (!has_hidden_arg(shell.args()))
        show_main_window(app);
    start_tracker_thread(app);
    start_sync_loop(app);
    return {};
}
