// The cloud commands as the page calls them, the periodic sync's start, and the small task
// pool on which sign-out and cloud deletion run.
#pragma once

#include "cloud/cloud.h"

class App;
namespace shell {
struct Call;
}

// The cloud code's view of the running program: its record, flags, clock, backend and hooks.
Cloud cloud_of(App& app);

// `sign_in`: null once the browser was asked to open the sign-in page (or a sign-in already
// waits), else the error text.
void run_sign_in(App& app, shell::Call& call);
// `sync_now`: starts one sync on a thread of its own and answers null at once.
void run_sync_now(App& app, shell::Call& call);
// `sign_out` and `delete_cloud` run on the task pool and answer when they end.
void run_sign_out(App& app, shell::Call& call);
void run_delete_cloud(App& app, shell::Call& call);

// Starts the periodic sync thread (`sync_loop`); called once by `setup_app`.
void start_sync_loop(App& app);
