// The desktop backend: GTK 3 windows with a WebKitGTK web view, the tray (StatusNotifierItem
// when a watcher is on the session bus, XEmbed otherwise), single instance and the opener.
#pragma once

#include "shell/shell.h"

#include <memory>

namespace shell {

// `argv` gives the arguments the program reads; GTK is initialised by `build`. From here
// on SIGTERM, SIGHUP and SIGINT ask the loop for exit(0), and a lost display runs the exit
// event before the process ends with status 1.
std::unique_ptr<Shell> make_gtk_shell(int argc, char** argv);

}
