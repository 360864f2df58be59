// The life of the program's windows: each lives with its web view in a page host process
// (page_host.h) that this side starts on demand and speaks to over a socket with frames,
// so the web engine is never loaded in the program. Loop thread only.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <functional>
#include <memory>
#include <string>

namespace shell {

// What the windows tell their owner, each on the loop thread unless it says otherwise.
struct PageWindowsHooks {
    std::function<void(std::string const& label, WindowEventKind kind, std::string error)> window_event;
    // A page's call; the reply may be answered from any thread.
    std::function<void(Call call)> call;
    // The owner's door onto the loop; called from any thread.
    std::function<void(std::function<void()> work)> dispatch;
    // The last window is gone and no other is being built.
    std::function<void()> last_window_gone;
};

class PageWindows {
public:
    virtual ~PageWindows() = default;

    // Starts the window's host. A window whose host is still going away is built once that
    // host has gone.
    virtual Result<void> build_window(WindowConfig const& config) = 0;
    // A window whose host is going away counts as gone: a request to show it builds anew.
    virtual bool has_window(std::string const& label) const = 0;
    // Sends the window one of the host's window ops ("show", "unminimize", "focus").
    virtual Result<void> tell(std::string const& label, char const* op) = 0;
    // Sends an event to every open page.
    virtual void emit(std::string const& event, Json const& payload) = 0;
};

// `context` is borrowed: the owner's, read at each build.
std::unique_ptr<PageWindows> make_page_windows(AppContext const& context, PageWindowsHooks hooks);

}
