// The desktop queries on an X11 session, spoken through XCB. One connection serves the
// sampler's whole life. Every request is checked where its reply arrives: a window that
// vanished between two requests, or a server that went away, makes the query give
// nothing, and the process is never ended (Xlib's handlers would end it, and are shared
// with GTK). Paths and names are bytes here: they become valid UTF-8 as they enter, or
// one odd file name would poison the store.
//
// The manager's active mark counts only on a window it lists among its clients: openbox
// leaves the mark on a window whose client has ended, and the server gives that client's
// ids to the next one, so the mark may come to name any window of another program (the
// hidden leader window of the web engine's process, for one).
//
// The server is not asked every second what it already told us: it reports every change
// of the root's active window, client list and manager check, of the front window's pid
// property and of its existence, and the SYNC extension's idle counter raises an alarm
// when a second passes without input and another when input comes after such a second.
// A tick takes in everything the server has sent and asks again only what an event said
// had changed, so each answer is the one a fresh round of requests would give, however
// many events a burst brought.
#include "base/proc_exe.h"
#include "base/text.h"
#include "win/desktop_entries.h"
#include "win/idle_counter_x11.h"
#include "win/platform.h"
#include "win/xcb_reply_x11.h"

#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

// Events are 32 bytes, and XCB reads into a buffer of 4 KiB.
constexpr std::size_t EVENTS_PER_READ = 4096 / 32;
// How long the events one query took in serve the idle query after it.
constexpr std::int64_t JUST_TAKEN_MS = 50;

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
    // How the window in front was found: named again just now, or remembered.
    enum class Naming {
        afresh,
        remembered,
    };

    // Whether a query takes in what the server sent: the front-window query always does,
    // and the idle query that follows it in the same tick uses what it took.
    enum class Intake {
        always,
        unless_just_taken,
    };

    // The connection, opened on first use on the sampler thread, with what the server sent
    // taken in; null when there is no X display (a Wayland-only session) or it was lost.
    xcb_connection_t* connection(Intake intake);
    void open();
    void take_events(xcb_connection_t* c);
    void on_event(xcb_connection_t* c, xcb_generic_event_t const& event);
    void select_events(xcb_connection_t* c, xcb_window_t window);
    bool manager_runs(xcb_connection_t* c);
    std::optional<xcb_window_t> active_window(xcb_connection_t* c, Naming& naming);
    std::optional<bool> listed_by_manager(xcb_connection_t* c, xcb_window_t window);
    std::optional<xcb_window_t> focused_top_level(xcb_connection_t* c);
    std::optional<std::uint32_t> front_pid(xcb_connection_t* c, xcb_window_t window, Naming naming);
    PropertyItem window_pid(xcb_connection_t* c, xcb_window_t window);
    PropertyItem property_item(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    std::once_flag m_open_once;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_net_active_window = 0;
    xcb_atom_t m_net_wm_pid = 0;
    xcb_atom_t m_net_supporting_wm_check = 0;
    xcb_atom_t m_net_client_list = 0;
    bool m_has_screensaver = false;
    bool m_has_res = false;
    bool m_has_idle_counter = false;
    IdleCounter m_idle;
    // When the front-window query last took events in; unset once the idle query used them.
    std::optional<std::int64_t> m_taken_at_ms;

    // What the events keep true; each is asked again once an event says it changed.
    std::optional<bool> m_manager_runs;
    xcb_window_t m_check = XCB_WINDOW_NONE; // the check window the root named, watched
    bool m_active_known = false;
    std::optional<xcb_window_t> m_active;
    std::optional<bool> m_active_listed; // whether the manager lists m_active as its client
    struct Front {
        xcb_window_t window = XCB_WINDOW_NONE; // watched for its pid property and its end
        bool gone = false;
        bool pid_known = false;
        std::optional<std::uint32_t> pid;
    } m_front;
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
    auto const clients = xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST");
    m_net_active_window = intern(c, active);
    m_net_wm_pid = intern(c, pid);
    m_net_supporting_wm_check = intern(c, check);
    m_net_client_list = intern(c, clients);
    // Before anything is read: every change from here on is reported.
    select_events(c, m_root);

    auto const* screensaver = xcb_get_extension_data(c, &xcb_screensaver_id);
    m_has_screensaver = screensaver && screensaver->present;
    auto const* res = xcb_get_extension_data(c, &xcb_res_id);
    if (res && res->present) {
        // Client ids, and with them the pid, arrived in X-Resource 1.2.
        auto const version = reply_of(c, xcb_res_query_version(c, 1, 2), xcb_res_query_version_reply);
        m_has_res = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    m_has_idle_counter = m_idle.start(c);
    m_connection = c;
}

xcb_connection_t* X11Platform::connection(Intake intake)
{
    std::call_once(m_open_once, [this] { open(); });
    if (!m_connection || xcb_connection_has_error(m_connection))
        return nullptr;
    // A tick asks for the window in front and at once for the idle time: one look at the
    // socket serves both, as long as it was a moment ago.
    auto const now_ms = monotonic_ms();
    auto const taken_at_ms = std::exchange(m_taken_at_ms, std::nullopt);
    if (intake == Intake::always || !taken_at_ms || now_ms - *taken_at_ms > JUST_TAKEN_MS)
        take_events(m_connection);
    if (intake == Intake::always)
        m_taken_at_ms = now_ms;
    return m_connection;
}

// Every event the server has sent. XCB reads at most its buffer each time its queue runs
// dry; what does not fit waits in the socket, and past the socket's size in the server,
// which sends it only as the client reads. So the socket is read until it is empty, which a
// steady tick learns from one read that finds nothing. Once more than a buffer's worth
// came, a burst may be behind it: a round trip then brings in, in one wait, everything the
// server sent before answering, and a burst that goes on is taken in at the next tick.
void X11Platform::take_events(xcb_connection_t* c)
{
    auto const handle = [this, c](xcb_generic_event_t* event) {
        on_event(c, *event);
        std::free(event);
    };
    for (std::size_t taken = 0; taken < EVENTS_PER_READ; ++taken) {
        auto* const event = xcb_poll_for_event(c);
        if (!event)
            return;
        handle(event);
    }
    reply_of(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    while (auto* event = xcb_poll_for_queued_event(c))
        handle(event);
}

void X11Platform::on_event(xcb_connection_t* c, xcb_generic_event_t const& event)
{
    // Errors of requests whose replies nobody waits for (a window gone before its events
    // were selected) come here too, and are dropped.
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        auto const& notify = reinterpret_cast<xcb_property_notify_event_t const&>(event);
        if (notify.window == m_root && notify.atom == m_net_active_window)
            m_active_known = false;
        if (notify.window == m_root && notify.atom == m_net_client_list)
            m_active_listed.reset();
        if ((notify.window == m_root || notify.window == m_check) && notify.atom == m_net_supporting_wm_check)
            m_manager_runs.reset();
        if (notify.window == m_front.window && notify.atom == m_net_wm_pid)
            m_front.pid_known = false;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto const& notify = reinterpret_cast<xcb_destroy_notify_event_t const&>(event);
        if (notify.window == m_check)
            m_manager_runs.reset();
        if (notify.window == m_front.window)
            m_front.gone = true;
        break;
    }
    default:
        m_idle.on_event(c, &event);
    }
}

// The events a window reports to us follow its roles: the root its properties, the check
// window and the window in front their properties and their end. X selects by kind, never
// by property or by one structure event: the property mask brings every property (titles,
// user times, stacking lists) and a window's own end comes only with its structure events
// (moves and sizes too; the parent's mask would bring every sibling's). What a window
// sends besides is read in bulk and dropped.
void X11Platform::select_events(xcb_connection_t* c, xcb_window_t window)
{
    std::uint32_t mask = 0;
    if (window == m_root)
        mask |= XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (window == m_check || window == m_front.window)
        mask |= XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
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
    if (m_manager_runs)
        return *m_manager_runs;
    auto const check = property_item(c, m_root, m_net_supporting_wm_check, XCB_ATOM_WINDOW).value.value_or(XCB_WINDOW_NONE);
    auto const old = m_check;
    m_check = check;
    if (old != XCB_WINDOW_NONE && old != check)
        select_events(c, old);
    // Watched before its mark is read, so that a later change is reported; watched
    // again when named again, since the id may now be another window's.
    if (check != XCB_WINDOW_NONE)
        select_events(c, check);
    m_manager_runs = check != XCB_WINDOW_NONE && property_item(c, check, m_net_supporting_wm_check, XCB_ATOM_WINDOW).value == check;
    return *m_manager_runs;
}

std::optional<xcb_window_t> X11Platform::active_window(xcb_connection_t* c, Naming& naming)
{
    naming = Naming::remembered;
    if (!m_active_known) {
        auto const active = property_item(c, m_root, m_net_active_window, XCB_ATOM_WINDOW);
        m_active_known = active.window_exists;
        m_active = active.value == XCB_WINDOW_NONE ? std::nullopt : active.value;
        naming = Naming::afresh;
        // The list is read after the mark: a manager lists a window before it names it.
        m_active_listed.reset();
    }
    if (!m_active)
        return std::nullopt;
    if (!m_active_listed)
        m_active_listed = listed_by_manager(c, *m_active);
    return m_active_listed.value_or(false) ? m_active : std::nullopt;
}

// A manager that keeps no client list is taken at its mark alone. Nothing when the list
// cannot be read.
std::optional<bool> X11Platform::listed_by_manager(xcb_connection_t* c, xcb_window_t window)
{
    constexpr std::uint32_t all = std::numeric_limits<std::uint32_t>::max() / 4;
    auto const list = reply_of(c, xcb_get_property(c, 0, m_root, m_net_client_list, XCB_ATOM_WINDOW, 0, all), xcb_get_property_reply);
    if (!list)
        return std::nullopt;
    if (list->type != XCB_ATOM_WINDOW || list->format != 32)
        return true;
    auto const* const clients = static_cast<xcb_window_t const*>(xcb_get_property_value(list.get()));
    auto const count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / sizeof(xcb_window_t);
    return std::find(clients, clients + count, window) != clients + count;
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

// The pid of the window in front, asked once per window and again only when its pid
// property changes. A window that is gone has none; a window named afresh under the id
// of one that went is a new window (ids are reused).
std::optional<std::uint32_t> X11Platform::front_pid(xcb_connection_t* c, xcb_window_t window, Naming naming)
{
    if (window != m_front.window || (m_front.gone && naming == Naming::afresh)) {
        auto const old = m_front.window;
        m_front = Front {};
        m_front.window = window;
        if (old != XCB_WINDOW_NONE && old != window)
            select_events(c, old);
        select_events(c, window);
    }
    if (m_front.gone)
        return std::nullopt;
    if (!m_front.pid_known) {
        auto const pid = window_pid(c, window);
        m_front.gone = !pid.window_exists;
        m_front.pid_known = true;
        m_front.pid = pid.value;
    }
    return m_front.pid;
}

PropertyItem X11Platform::window_pid(xcb_connection_t* c, xcb_window_t window)
{
    auto const pid = property_item(c, window, m_net_wm_pid, XCB_ATOM_CARDINAL);
    if (pid.value > 0u)
        return pid;
    // The server answers for the client that made a window even once the window is gone.
    if (!pid.window_exists || !m_has_res)
        return { pid.window_exists, std::nullopt };
    // The server knows the pid of a local client even when it never set _NET_WM_PID; a
    // window's client never changes.
    xcb_res_client_id_spec_t wanted { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
    auto const reply = reply_of(c, xcb_res_query_client_ids(c, 1, &wanted), xcb_res_query_client_ids_reply);
    if (!reply)
        return { true, std::nullopt };
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // Each answer begins with the client and mask it answers for.
        static_assert(std::is_standard_layout_v<xcb_res_client_id_value_t>);
        xcb_res_client_id_spec_t answered {};
        std::memcpy(&answered, it.data, sizeof answered);
        if (!(answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        if (std::uint32_t const pid = *xcb_res_client_id_value_value(it.data); pid > 0)
            return { true, pid };
    }
    return { true, std::nullopt };
}

std::optional<ForegroundProcess> X11Platform::foreground_process()
{
    xcb_connection_t* const c = connection(Intake::always);
    if (!c)
        return std::nullopt;
    // Without a manager the focus says what is in front, asked every time: focus changes
    // are reported only to the windows they touch. With one, its active window does, and
    // when it names none, its own focus holder is no program.
    auto naming = Naming::afresh;
    auto const window = manager_runs(c) ? active_window(c, naming) : focused_top_level(c);
    if (!window)
        return std::nullopt;
    auto const pid = front_pid(c, *window, naming);
    if (!pid)
        return std::nullopt;
    return ForegroundProcess { *window, *pid };
}

// Read on every call, never kept: the same pid and window can stand for another path
// (the running file renamed, an exec that kept the X connection, or a pid property that
// names a process which ended and whose number came back).
std::optional<std::string> X11Platform::process_exe_path(std::uint32_t pid)
{
    // Made by hand rather than through printf: it is made every second.
    char link[32] = "/proc/";
    char* const digits_end = std::to_chars(link + 6, link + sizeof link - 5, pid).ptr;
    std::memcpy(digits_end, "/exe", 5);
    char target[4096];
    ssize_t const n = readlink(link, target, sizeof target);
    // A path that fills the buffer may have been cut: that is a failure, not a path.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return std::nullopt;
    std::string_view path(target, static_cast<std::size_t>(n));
    // An executable replaced on disk while it runs (a package upgrade) is still the same
    // program, though the kernel marks its link so; the shared reading of such a link
    // keeps the name of a file really called so.
    if (path.ends_with(" (deleted)")) {
        auto const file = read_program_link(link);
        if (!file)
            return std::nullopt;
        return sanitize_utf8(file->path.native());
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
    xcb_connection_t* const c = connection(Intake::unless_just_taken);
    if (!c)
        return 0;
    if (m_has_idle_counter)
        return m_idle.idle_ms(c).value_or(0) / 1000;
    // Where the server has no SYNC idle counter, the screen saver's answer, asked each time.
    if (!m_has_screensaver)
        return 0;
    auto const info = reply_of(c, xcb_screensaver_query_info(c, m_root), xcb_screensaver_query_info_reply);
    return info ? info->ms_since_user_input / 1000 : 0;
}

}

std::unique_ptr<Platform> make_platform()
{
    return std::make_unique<X11Platform>();
}
