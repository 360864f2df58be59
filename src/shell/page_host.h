// The page host: a process of its own that shows the window with its web view, so the
// program in the tray never loads the web engine and no web process outlives the window.
// The program starts it with one end of a socket and speaks frames (frame_channel.h):
//
//   to the host:   open {config, csp, identifier, icon, files}, show, unminimize, focus,
//                  reply {id, ok, value}, emit {event, payload}, close
//   to the program: call {id, command, args}, close_requested, focused, unfocused,
//                  failed {error} (the window could not be built; the host ends)
//
// The host ends when the program says close or its end of the socket closes.
#pragma once

namespace shell {

// Runs the host on the socket `fd` until the window is gone; returns the exit code.
int run_page_host(int fd);

}
