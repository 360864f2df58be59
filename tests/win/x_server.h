// What the X11 backend's tests drive: private X servers without a window manager and
// child processes, both from the shared test support, and an Xlib client of the test's
// own that makes windows and sets the properties a window manager would.
#pragma once

#include "support/child_process.h"
#include "support/holds_within.h"
#include "support/private_x_server.h"
#include "support/scoped_env.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After the standard headers: Xlib's None and Bool macros would break some of them, so
// test files include this one last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xtest {

using namespace std::chrono_literals;

// Runs a command to its end; true when it exits 0. A tool that gives no answer within
// the limit (xdotool on a server that stopped) is killed, and the test stops naming it.
inline bool run(std::vector<std::string> argv, std::chrono::milliseconds limit = 20s)
{
    std::string named;
    for (auto const& arg : argv)
        named += (named.empty() ? "" : " ") + arg;
    ChildSetup setup;
    setup.own_group = true;
    Child child(std::move(argv), setup, SIGKILL);
    auto const status = child.wait(limit);
    if (!status)
        throw std::runtime_error("`" + named + "` gave no answer within " + std::to_string(limit.count()) + " ms");
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Each look is one round trip to a server, and some limits are a tenth of a second.
template<typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s)
{
    return holds_within(condition, limit, 20ms);
}

// A private X server without a window manager, on a free display number; a small screen
// holds the few windows these tests make.
class PrivateServer : public PrivateXServer {
public:
    PrivateServer()
        : PrivateXServer("640x480x24")
    {
    }
};

// The test's own Xlib connection. Every call waits for the server, so what it did is
// done when it returns; an X error (a window already gone) is ignored, not fatal.
class Client {
public:
    explicit Client(std::string const& display)
        : m_display(display.empty() ? nullptr : XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_root = DefaultRootWindow(m_display);
    }
    ~Client()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;

    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return m_root; }
    Atom atom(char const* name) const { return XInternAtom(m_display, name, False); }

    // A mapped top-level window; with a pid, it carries _NET_WM_PID.
    Window window(std::optional<std::uint32_t> pid = std::nullopt, Window parent = 0)
    {
        Window const w = unmapped_window(pid, parent);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        return w;
    }
    // One that no manager sees, as a toolkit's hidden leader window.
    Window unmapped_window(std::optional<std::uint32_t> pid = std::nullopt, Window parent = 0)
    {
        Window const w = XCreateSimpleWindow(m_display, parent ? parent : m_root, 0, 0, 64, 64, 0, 0, 0);
        if (pid)
            set_cardinal(w, "_NET_WM_PID", *pid);
        XSync(m_display, False);
        return w;
    }
    void destroy(Window w)
    {
        XDestroyWindow(m_display, w);
        XSync(m_display, False);
    }
    void set_window(Window on, char const* property, Window value)
    {
        long const item = static_cast<long>(value);
        XChangeProperty(m_display, on, atom(property), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char const*>(&item), 1);
        XSync(m_display, False);
    }
    void set_windows(Window on, char const* property, std::vector<Window> const& values)
    {
        std::vector<long> const items(values.begin(), values.end());
        XChangeProperty(m_display, on, atom(property), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char const*>(items.data()),
            static_cast<int>(items.size()));
        XSync(m_display, False);
    }
    void set_cardinal(Window on, char const* property, std::uint32_t value)
    {
        long const item = static_cast<long>(value);
        XChangeProperty(m_display, on, atom(property), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char const*>(&item), 1);
        XSync(m_display, False);
    }
    void remove(Window on, char const* property)
    {
        XDeleteProperty(m_display, on, atom(property));
        XSync(m_display, False);
    }
    void focus(Window w)
    {
        XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    // What a pager does to bring a window to the front under a window manager.
    void activate(Window w)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(m_display, False);
    }
    // Every item of a WINDOW property; none when it is missing.
    std::vector<Window> windows_property(Window on, char const* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> values;
        if (XGetWindowProperty(m_display, on, atom(property), 0, 1 << 16, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success
            && type == XA_WINDOW && format == 32)
            for (unsigned long i = 0; i < items; ++i)
                values.push_back(static_cast<Window>(reinterpret_cast<long*>(data)[i]));
        if (data)
            XFree(data);
        return values;
    }

    // The first item of a WINDOW property, read afresh.
    std::optional<Window> window_property(Window on, char const* property)
    {
        auto const items = windows_property(on, property);
        return items.empty() ? std::nullopt : std::optional(items.front());
    }
    // The marks of a running window manager, kept by the test: a live check window that
    // names itself.
    Window manager_marks()
    {
        Window const check = window();
        set_window(check, "_NET_SUPPORTING_WM_CHECK", check);
        set_window(m_root, "_NET_SUPPORTING_WM_CHECK", check);
        return check;
    }

private:
    Display* m_display = nullptr;
    Window m_root = 0;
};

// A private server, the test's own client on it, and DISPLAY naming it for the scope,
// so that the backends a test makes speak to it.
struct PrivateDesktop {
    PrivateServer server;
    Client x { server.name() };
    ScopedEnv display { "DISPLAY", server.name().c_str() };

    bool ok() const { return !server.name().empty() && x.ok(); }
};

}
