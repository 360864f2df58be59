// Starts the sampler thread of the running program.
#pragma once

class App;

// Runs `tracker_loop` on a detached thread of its own, over the registered state, with
// the tooltip refresh and the save as its hooks. A thread that cannot start ends the process.
void start_tracker_thread(App& app);
