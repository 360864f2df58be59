// The main window's life, the second launch and the run events.
#pragma once

#include <string>
#include <vector>

class App;
namespace shell {
struct RunEvent;
struct WindowEvent;
}

inline constexpr char const* MAIN_WINDOW = "main";

// Brings the window forward, or builds it hidden (the page shows it when ready). Any
// thread: from another thread the work is carried to the loop.
void show_main_window(App& app);

// A second launch: its arguments and working directory are dropped; the window comes up.
void on_second_instance(App& app, std::vector<std::string> const& args, std::string const& cwd);

// Saves the store on a close request; a window that failed after it was started gets
// the diagnostic line.
void on_window_event(App& app, shell::WindowEvent const& event);

// Saves on the final exit; refuses an exit request without a code, so the program stays
// in the tray when its window closes.
void handle_run_event(App& app, shell::RunEvent& event);
