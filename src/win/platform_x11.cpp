// The desktop queries on an X11 session, spoken through XCB. One connection serves the
// sampler's whole life. Every request is checked where its reply arrives: a window that
// vanished between two requests, or a server that went away, makes the query give
// nothing, and the process is never ended (Xlib's handlers would end it, and are shared
// with GTK). Paths and names are bytes here: they become valid UTF-8 as they enter, or
// one odd file name would poison the store.
#include "base/text.h"
#include "win/desktop_entries.h"
#include "win/platform.h"

#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

// A reply of XCB, freed with free().
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits for the reply to a request. A failed request gives none; its error, filled in by
// the wait, is freed here, since nothing else is kept of it.
template<typename T, typename Cookie>
Reply<T> reply_of(xcb_connection_t* c, Cookie cookie, T* (*wait)(xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    xcb_generic_error_t* error = nullptr;
    T* const reply = wait(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply, &std::free);
}

// The first 32-bit item of a window property, read afresh.
struct PropertyItem {
    bool window_exists = false;          // the request failed: the window is gone
    std::optional<std::uint32_t> value; // none: no such property, or one of another type
};

class X11Platform final : public Platform {
public:
    X11Platform() = default;
    X11Platform(X11Platform const&) = delete;
    X11Platform& operator=(X11Platform const&) = delete;
    virtual ~X11Platform() override
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    virtual std::optional<ForegroundProcess> foreground_process() override;
    virtual std::optional<std::string> process_exe_path(std::uint32_t pid) override;
    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t window, std::uint32_t owner_pid) override;
    virtual std::optional<std::string> file_description(std::string const& image_path) override;
    virtual std::uint64_t idle_seconds() override;

private:
    // The connection, opened on first use on the sampler thread; null when there is no
    // X display (a Wayland-only session) or it was lost.
    xcb_connection_t* connection();
    void open();
    bool manager_runs(xcb_connection_t* c);
    std::optional<xcb_window_t> active_window(xcb_connection_t* c);
    std::optional<xcb_window_t> focused_top_level(xcb_connection_t* c);
    std::optional<std::uint32_t> window_pid(xcb_connection_t* c, xcb_window_t window);
    PropertyItem property_item(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    std::once_flag m_open_once;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_net_active_window = 0;
    xcb_atom_t m_net_wm_pid = 0;
    xcb_atom_t m_net_supporting_wm_check = 0;
    bool m_has_screensaver = false;
    bool m_has_res = false;
};

xcb_atom_t intern(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie)
{
    auto const reply = reply_of(c, cookie, xcb_intern_atom_reply);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void X11Platform::open()
{
    int screen_number = 0;
    xcb_connection_t* const c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return;
    }
    m_root = screens.data->root;
    auto const active = xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW");
    auto const pid = xcb_intern_atom(c, 0, 11, "_NET_WM_PID");
    auto const check = xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK");
    m_net_active_window = intern(c, active);
    m_net_wm_pid = intern(c, pid);
    m_net_supporting_wm_check = intern(c, check);

    auto const* screensaver = xcb_get_extension_data(c, &xcb_screensaver_id);
    m_has_screensaver = screensaver && screensaver->present;
    auto const* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // Client ids, and with them the pid, arrived in X-Resource 1.2.
        auto const version = reply_of(c, xcb_res_query_version(c, 1, 2), xcb_res_query_version_reply);
        m_has_res = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    m_connection = c;
}

xcb_connection_t* X11Platform::connection()
{
    std::call_once(m_open_once, [this] { open(); });
    if (!m_connection || xcb_connection_has_error(m_connection))
        return nullptr;
    return m_connection;
}

PropertyItem X11Platform::property_item(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    auto const reply = reply_of(c, xcb_get_property(c, 0, window, property, type, 0, 1), xcb_get_property_reply);
    if (!reply)
        return {};
    if (reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return { true, std::nullopt };
    return { true, *static_cast<std::uint32_t const*>(xcb_get_property_value(reply.get())) };
}

// The marks of a window manager stay on the root window after it exits: one runs only
// while the check window the root names exists and names itself.
bool X11Platform::manager_runs(xcb_connection_t* c)
{
    auto const check = property_item(c, m_root, m_net_supporting_wm_check, XCB_ATOM_WINDOW).value;
    if (!check || *check == XCB_WINDOW_NONE)
        return false;
    return property_item(c, *check, m_net_supporting_wm_check, XCB_ATOM_WINDOW).value == check;
}

std::optional<xcb_window_t> X11Platform::active_window(xcb_connection_t* c)
{
    // Without a manager the focus says what is in front; with one, its active window
    // does, and when it names none, its own focus holder is no program.
    if (!manager_runs(c))
        return focused_top_level(c);
    auto const window = property_item(c, m_root, m_net_active_window, XCB_ATOM_WINDOW).value;
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

std::optional<xcb_window_t> X11Platform::focused_top_level(xcb_connection_t* c)
{
    auto const focus = reply_of(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
        return std::nullopt;
    // Walk up to the root's direct child, the window a client mapped.
    for (xcb_window_t window = focus->focus;;) {
        auto const tree = reply_of(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

std::optional<std::uint32_t> X11Platform::window_pid(xcb_connection_t* c, xcb_window_t window)
{
    auto const pid = property_item(c, window, m_net_wm_pid, XCB_ATOM_CARDINAL);
    if (pid.value > 0u)
        return pid.value;
    // The server answers for the client that made a window even once the window is gone.
    if (!pid.window_exists || !m_has_res)
        return std::nullopt;
    // The server knows the pid of a local client even when it never set _NET_WM_PID.
    xcb_res_client_id_spec_t wanted { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    auto const reply = reply_of(c, xcb_res_query_client_ids(c, 1, &wanted), xcb_res_query_client_ids_reply);
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        if (std::uint32_t const pid = *xcb_res_client_id_value_value(it.data); pid > 0)
            return pid;
    }
    return std::nullopt;
}

std::optional<ForegroundProcess> X11Platform::foreground_process()
{
    xcb_connection_t* const c = connection();
    if (!c)
        return std::nullopt;
    auto const window = active_window(c);
    if (!window)
        return std::nullopt;
    auto const pid = window_pid(c, *window);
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
    // An executable replaced on disk while it runs (a package upgrade) is still the same
    // program, though the kernel marks its link so. A file can really be named so: the
    // mark is dropped only when the running file has no name left.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        struct stat running {};
        if (stat(link, &running) == 0 && running.st_nlink == 0)
            path.remove_suffix(deleted.size());
    }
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
    xcb_connection_t* const c = connection();
    if (!c || !m_has_screensaver)
        return 0;
    auto const info = reply_of(c, xcb_screensaver_query_info(c, m_root), xcb_screensaver_query_info_reply);
    return info ? info->ms_since_user_input / 1000 : 0;
}

}

std::unique_ptr<Platform> make_platform()
{
    return std::make_unique<X11Platform>();
}
