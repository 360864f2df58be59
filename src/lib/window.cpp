/*
 * Turns second launches, window events and run events into a few effects: the main window comes
 * up, the state is saved, an error line is printed or an exit is refused. A second launch goes
 * through show_main_window, which does its own thread check.
 */
#include "lib/window.h"
#include "lib/app.h"
#include "shell/shell.h"

#include <cstdio>

namespace {

// The program's one diagnostic line.
void report_window_error(std::string const& text)
{
    std::fprintf(stderr, "[ORVEN] window: %s\n", text.c_str());
    std::fflush(stderr);
}

}

void show_main_window(App& app)
{
    auto& shell = app.shell();
    if (!shell.on_loop_thread()) {
        // The queued call holds a reference to app, so app must outlive it; on the loop thread the
        // check above passes and the steps below run.
        shell.dispatch([&app] { show_main_window(app); });
        return;
    }
    if (shell.has_window(MAIN_WINDOW)) {
        // Each step is tried even when the one before failed.
        (void)shell.unminimize_window(MAIN_WINDOW);
        (void)shell.show_window(MAIN_WINDOW);
        (void)shell.focus_window(MAIN_WINDOW);
        return;
    }
    auto const* config = shell.context().window(MAIN_WINDOW);
    if (!config)
        return;
    // Reached only when no window exists; a failed build returns before focus is asked for.
    if (auto built = shell.build_window(*config); !built) {
        report_window_error(built.error().text);
        return;
    }
    (void)shell.focus_window(MAIN_WINDOW);
}

void on_second_instance(App& app, std::vector<std::string> const&, std::string const&)
{
    show_main_window(app);
}

void on_window_event(App& app, shell::WindowEvent const& event)
{
    if (event.kind == shell::WindowEventKind::close_requested)
        save_state(app);
    else if (event.kind == shell::WindowEventKind::failed)
        report_window_error(event.error);
}

void handle_run_event(App& app, shell::RunEvent& event)
{
    switch (event.kind) {
    case shell::RunEventKind::exit:
        save_state(app);
        break;
    case shell::RunEventKind::exit_requested:
        if (!event.exit_code)
            event.prevent_exit = true;
        break;
    case shell::RunEventKind::ready:
        break;
    }
}
