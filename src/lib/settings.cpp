/*
 * Carries out the page's settings commands. Category, pause and onboarding change the shared
 * record under the data lock and call save_state once that lock is released; launch at log-on
 * leaves the record alone and goes through Autostart.
 */
#include "lib/settings.h"
#include "base/text.h"
#include "lib/app.h"
#include "lib/autostart.h"
#include "lib/tray.h"

using shell::Json;

namespace {

Result<Autostart> autostart_of(App& app)
{
    auto config = app.shell().roaming_dir();
    if (!config)
        return tl::unexpected(config.error());
    return Autostart::for_this_program(*config);
}

bool autostart_enabled(App& app)
{
    auto autostart = autostart_of(app);
    if (!autostart)
        return false;
    auto on = autostart->is_enabled();
    return on && *on;
}

}

Json cmd_set_category(App& app, std::string_view key, std::string_view cat)
{
    {
        auto data = app.state().data->lock();
        // Lowered for storing and erasing alike, so "Code" and "code" share one override.
        auto lowered = lower_unicode(key);
        if (cat == "work" || cat == "play" || cat == "neutral")
            data->overrides.insert_or_assign(std::move(lowered), std::string(cat));
        else
            data->overrides.erase(lowered);
    }
    save_state(app);
    return nullptr;
}

Json cmd_set_paused(App& app, bool paused)
{
    // The guard is a temporary and ends with this statement. It must not last longer, as
    // refresh_tray_tooltip takes the same lock.
    app.state().data->lock()->paused = paused;
    save_state(app);
    refresh_tray_tooltip(app);
    return nullptr;
}

Json cmd_finish_onboarding(App& app)
{
    app.state().data->lock()->onboarded = true;
    save_state(app);
    return nullptr;
}

Json cmd_get_autostart(App& app)
{
    return autostart_enabled(app);
}

Result<Json> cmd_set_autostart(App& app, bool on)
{
    auto autostart = autostart_of(app);
    if (!autostart)
        return tl::unexpected(autostart.error());
    auto changed = on ? autostart->enable() : autostart->disable();
    if (!changed)
        return tl::unexpected(changed.error());
    // Asked again instead of echoing `on`. If this question fails after a successful change, the
    // answer is false, not an error.
    auto now_on = autostart->is_enabled();
    return Json(now_on && *now_on);
}

Json cmd_open_web(App& app)
{
    // Not being able to open the browser is not reported.
    (void)open_dashboard(app);
    return nullptr;
}
