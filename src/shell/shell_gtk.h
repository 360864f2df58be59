// The desktop backend: GTK 3 windows with a WebKitGTK web view, the tray (StatusNotifierItem
// when a watcher is on the session bus, XEmbed otherwise), single instance and the opener.
#pragma once

#include "shell/shell.h"

#include <memory>

namespace shell {

// `argv` gives the arguments the program reads; GTK is initialised by `build`.
std::unique_ptr<Shell> make_gtk_shell(int argc, char** argv);

}
