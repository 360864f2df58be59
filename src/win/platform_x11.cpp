// The desktop queries on an X11 session. One connection serves the sampler's whole life;
// a window can vanish between two requests, so X errors on it are swallowed and the
// query gives nothing. Paths and names are bytes here: they become valid UTF-8 as they
// enter, or one odd file name would poison the store.
#include "base/text.h"
#include "win/desktop_entries.h"
#include "win/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/scrnsaver.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Xlib's error handler is process-wide and GTK keeps its own: errors of our connections
// stop here, every other one goes on to the handler that was there before.
std::mutex displays_mutex;
std::vector<Display*> our_displays;
std::atomic<XErrorHandler> previous_handler { nullptr };

bool is_ours(Display* display)
{
    std::lock_guard lock(displays_mutex);
    return std::find(our_displays.begin(), our_displays.end(), display) != our_displays.end();
}

void forget(Display* display)
{
    std::lock_guard lock(displays_mutex);
    std::erase(our_displays, display);
}

int on_x_error(Display* display, XErrorEvent* event)
{
    if (is_ours(display))
        return 0;
    XErrorHandler const previous = previous_handler.load();
    return previous ? previous(display, event) : 0;
}

// The server went away. For our connection that is no reason to end the process (Xlib's
// default, and GTK's): every later query just gives nothing.
std::atomic<XIOErrorHandler> previous_io_handler { nullptr };

int on_x_io_error(Display* display)
{
    if (is_ours(display))
        return 0;
    XIOErrorHandler const previous = previous_io_handler.load();
    return previous ? previous(display) : 0;
}

void on_io_error_exit(Display*, void* broken)
{
    static_cast<std::atomic<bool>*>(broken)->store(true);
}

class DisplayHolder {
public:
    DisplayHolder() = default;
    DisplayHolder(DisplayHolder const&) = delete;
    DisplayHolder& operator=(DisplayHolder const&) = delete;
    ~DisplayHolder()
    {
        if (m_display) {
            XCloseDisplay(m_display);
            forget(m_display);
        }
    }

    void reset(Display* display) { m_display = display; }
    Display* get() const { return m_display; }

private:
    Display* m_display = nullptr;
};

class X11Platform final : public Platform {
public:
    virtual std::optional<ForegroundProcess> foreground_process() override;
    virtual std::optional<std::string> process_exe_path(std::uint32_t pid) override;
    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t window, std::uint32_t owner_pid) override;
    virtual std::optional<std::string> file_description(std::string const& image_path) override;
    virtual std::uint64_t idle_seconds() override;

private:
    // The connection, opened on first use on the sampler thread; null when there is no
    // X display (a Wayland-only session) or it was lost.
    Display* display();
    std::optional<Window> active_window(Display* display);
    std::optional<Window> focused_top_level(Display* display);
    bool has_window_manager(Display* display);
    std::optional<std::uint32_t> window_pid(Display* display, Window window);

    std::once_flag m_open_once;
    DisplayHolder m_display;
    std::atomic<bool> m_broken { false };
    Atom m_net_active_window = 0;
    Atom m_net_wm_pid = 0;
    Atom m_net_supporting_wm_check = 0;
    bool m_has_screensaver = false;
    bool m_has_xres = false;
};

Display* X11Platform::display()
{
    std::call_once(m_open_once, [this] {
        XInitThreads();
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        {
            std::lock_guard lock(displays_mutex);
            our_displays.push_back(display);
        }
        XErrorHandler const before = XSetErrorHandler(on_x_error);
        if (before != on_x_error)
            previous_handler = before;
        XIOErrorHandler const io_before = XSetIOErrorHandler(on_x_io_error);
        if (io_before != on_x_io_error)
            previous_io_handler = io_before;
        XSetIOErrorExitHandler(display, on_io_error_exit, &m_broken);
        m_net_active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        m_net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
        m_net_supporting_wm_check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        int event_base = 0, error_base = 0;
        m_has_screensaver = XScreenSaverQueryExtension(display, &event_base, &error_base);
        int major = 0, minor = 0;
        // Client ids (and with them the pid) arrived in XRes 1.2.
        m_has_xres = XResQueryExtension(display, &event_base, &error_base)
            && XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
        m_display.reset(display);
    });
    return m_broken.load() ? nullptr : m_display.get();
}

// One 32-bit item of a window property; Xlib hands such items back as longs.
std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property, Atom type)
{
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    int const status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type,
        &actual_format, &count, &after, &bytes);
    std::optional<unsigned long> value;
    if (status == Success && bytes && actual_type == type && actual_format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long const*>(bytes);
    if (bytes)
        XFree(bytes);
    return value;
}

std::optional<Window> X11Platform::active_window(Display* display)
{
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    int const status = XGetWindowProperty(display, DefaultRootWindow(display), m_net_active_window, 0, 1, False,
        XA_WINDOW, &actual_type, &actual_format, &count, &after, &bytes);
    if (status != Success)
        return std::nullopt;
    std::optional<Window> window;
    if (actual_type == XA_WINDOW && actual_format == 32 && count == 1 && bytes)
        window = *reinterpret_cast<Window const*>(bytes);
    if (bytes)
        XFree(bytes);
    // No property: either nothing is active, or no window manager keeps it. Only in the
    // second case does the focus say what is in front; a manager's own focus holder is no program.
    if (actual_type == 0)
        return has_window_manager(display) ? std::nullopt : focused_top_level(display);
    if (!window || *window == 0)
        return std::nullopt;
    return window;
}

bool X11Platform::has_window_manager(Display* display)
{
    return read_cardinal(display, DefaultRootWindow(display), m_net_supporting_wm_check, XA_WINDOW).has_value();
}

std::optional<Window> X11Platform::focused_top_level(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window const root = DefaultRootWindow(display);
    if (focus == 0 || focus == PointerRoot || focus == root)
        return std::nullopt;
    // Walk up to the root's direct child, the window a client mapped.
    for (Window window = focus;;) {
        Window parent_root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &parent_root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == parent_root || parent == 0)
            return window;
        window = parent;
    }
}

std::optional<std::uint32_t> X11Platform::window_pid(Display* display, Window window)
{
    if (auto const pid = read_cardinal(display, window, m_net_wm_pid, XA_CARDINAL); pid && *pid > 0 && *pid <= 0xFFFFFFFFul)
        return static_cast<std::uint32_t>(*pid);
    if (!m_has_xres)
        return std::nullopt;
    // The server knows the pid of a local client even when it never set _NET_WM_PID.
    XResClientIdSpec spec { window, XRES_CLIENT_ID_PID_MASK };
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::optional<std::uint32_t> result;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count && !result; ++i)
            if (pid_t const pid = XResGetClientPid(&ids[i]); pid > 0)
                result = static_cast<std::uint32_t>(pid);
        XResClientIdsDestroy(count, ids);
    }
    return result;
}

std::optional<ForegroundProcess> X11Platform::foreground_process()
{
    Display* const display = this->display();
    if (!display)
        return std::nullopt;
    auto const window = active_window(display);
    if (!window)
        return std::nullopt;
    auto const pid = window_pid(display, *window);
    if (!pid)
        return std::nullopt;
    return ForegroundProcess { *window, *pid };
}

std::optional<std::string> X11Platform::process_exe_path(std::uint32_t pid)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/%u/exe", pid);
    char target[4096];
    ssize_t const n = readlink(link, target, sizeof target);
    // A path that fills the buffer may have been cut: that is a failure, not a path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    std::string_view path(target, static_cast<std::size_t>(n));
    // An executable replaced on disk while it runs (a package upgrade) is still the same program.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.remove_suffix(deleted.size());
    return sanitize_utf8(path);
}

std::optional<std::uint32_t> X11Platform::other_process_child(std::uint64_t, std::uint32_t)
{
    // Frame hosts that lend their window to another process exist only on Windows.
    return std::nullopt;
}

std::optional<std::string> X11Platform::file_description(std::string const& image_path)
{
    auto const slash = image_path.rfind('/');
    auto const exe = slash == std::string::npos ? std::string_view(image_path) : std::string_view(image_path).substr(slash + 1);
    return desktop_entry_name(exe, xdg_application_dirs());
}

std::uint64_t X11Platform::idle_seconds()
{
    Display* const display = this->display();
    if (!display || !m_has_screensaver)
        return 0;
    XScreenSaverInfo info {};
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info))
        return 0;
    return info.idle / 1000;
}

}

std::unique_ptr<Platform> make_platform()
{
    return std::make_unique<X11Platform>();
}
