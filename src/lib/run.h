// The program's entry: registrations, the context, the build, and the loop.
#pragma once

#include "shell/app_context.h"

#include <span>

class App;

// Registers with the shell, in order: the second-launch callback, the command handler,
// the setup step and the window-event handler.
void register_handlers(App& app);

// The application context, made on a thread of its own with an 8 MiB stack.
shell::AppContext build_context(std::span<shell::Asset const> assets);

// Everything of `run` before the loop: the file-size signal caught (so a write past the
// limit fails instead of ending the process), registrations, context, build. A second launch
// ends the process here with exit code 0; any other build failure ends it with
// "error while running ORVEN".
void prepare_run(App& app, std::span<shell::Asset const> assets);

// The loop with `handle_run_event`; the process ends with the loop's exit code.
[[noreturn]] void run_until_exit(App& app);

// prepare_run, then run_until_exit.
[[noreturn]] void run(App& app, std::span<shell::Asset const> assets);
