/*
 * Packs the registered state, the platform, the clock and two hooks into a context and hands it to
 * a detached thread. Nothing joins that thread and the hooks refer to `app`, so `app` must outlive
 * it.
 */
#include "lib/tracker_thread.h"
#include "base/fatal.h"
#include "lib/app.h"
#include "lib/tray.h"
#include "win/tracker_loop.h"

#include <string>
#include <system_error>
#include <thread>

void start_tracker_thread(App& app)
{
    auto& state = app.state();
    SamplerContext context {
        *state.data,
        state.tracker,
        app.platform(),
        app.clock(),
        DISPLAY_NAME_CACHE,
        [&app] { refresh_tray_tooltip(app); },
        [&app] { save_state(app); },
    };
    // Without a supplied pacer the context keeps its own default.
    if (auto const& pacer = app.services().sampler_pacer)
        context.pacer = pacer;
    try {
        auto const clock = start_clock(app.clock());
        std::thread(tracker_loop, std::move(context), clock).detach();
    } catch (std::system_error const& error) {
        fatal(std::string("the sampler thread cannot start: ") + error.what());
    }
}
