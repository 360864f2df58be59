// The tray icon's two ways onto a desktop, behind one small interface for the GTK shell:
// a StatusNotifierItem spoken over D-Bus (tray_sni.cpp) and an XEmbed GtkStatusIcon
// (tray_xembed.cpp). Loop thread only.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <memory>

namespace shell {

class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual void set_tooltip(std::string const& text) = 0;
};

// Whether a StatusNotifierWatcher owns its name on the session bus.
bool has_status_notifier_watcher();

Result<std::unique_ptr<TrayBackend>> make_sni_tray(TrayConfig const& config);
Result<std::unique_ptr<TrayBackend>> make_xembed_tray(TrayConfig const& config);

}
