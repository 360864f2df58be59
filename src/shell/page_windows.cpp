// The windows' processes on GLib's loop: starting each page host, its socket's frames both
// ways, closing it in two steps, and giving up a host that broke the channel or stopped
// reading.
#include "shell/page_windows.h"
#include "shell/frame_channel.h"
#include "shell/page_protocol.h"
#include "shell/private_dir.h"

#include <gdk/gdk.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace shell {

namespace {

// The page host, found beside the program's own executable. It has the program's name,
// so the sampler counts its window as the program's own (which it ignores).
constexpr char const* PAGE_HOST = "page-host/orven";
// How long a window asked for waits for the window process of the one before to end once
// its window was closed (it usually takes well under a second).
constexpr guint CLOSED_HOST_GRACE_SECONDS = 5;

// One window: its page host process and the socket to it.
struct PageWindow {
    std::string label;
    // Tells this window from a later one of the same label, which numbers its calls anew.
    std::uint64_t generation = 0;
    pid_t pid = -1;
    int fd = -1;
    FrameReader reader;
    FrameWriter writer;
    // The loop's sources for this window: its socket readable, its socket with room for
    // what waits to be sent, and the time the host has to end after its window closed.
    guint read_watch = 0;
    guint write_watch = 0;
    guint end_timer = 0;
    bool closing = false;
    // The host said itself that it failed, so its end needs no line of its own.
    bool failure_reported = false;
    // The host is being ended for a fault of its own; nothing more is taken from it.
    bool given_up = false;
};

class PageHostWindows;

// What a source of the loop needs to find its window again (a later window of the same
// label is another one), and what it does with it.
struct PageRef {
    PageHostWindows* windows;
    std::string label;
    std::uint64_t generation;
    gboolean (PageHostWindows::*on_ready)(PageWindow&);
};

class PageHostWindows final : public PageWindows {
public:
    PageHostWindows(AppContext const& context, PageWindowsHooks hooks)
        : m_context(context)
        , m_hooks(std::move(hooks))
    {
    }

    virtual Result<void> build_window(WindowConfig const& config) override;
    virtual bool has_window(std::string const& label) const override
    {
        auto it = m_windows.find(label);
        return it != m_windows.end() && !it->second->closing && !it->second->given_up;
    }
    virtual Result<void> tell(std::string const& label, char const* op) override;
    virtual void emit(std::string const& event, Json const& payload) override;

private:
    PageWindow* find_page(std::string const& label, std::uint64_t generation);
    // A source on the window's socket, or one that fires after `seconds` when `condition` is
    // none; it ends with the window.
    guint watch_page(PageWindow& page, GIOCondition condition, gboolean (PageHostWindows::*on_ready)(PageWindow&), guint seconds = 0);
    static gboolean on_page_ready(gpointer ref);
    gboolean page_readable(PageWindow& page);
    gboolean page_writable(PageWindow& page);
    // Sends without waiting on the host; one that leaves too much unread is given up.
    void send_to(PageWindow& page, Json const& frame);
    // Ends a host that broke the channel; its window is gone once the loop comes back here.
    void give_up(PageWindow& page, std::string const& failure);
    gboolean closed_host_overdue(PageWindow& page);
    void on_frame(PageWindow& page, Json const& frame);
    // The host's end of the socket closed; `failure` is reported unless the window was
    // closing or the host had said itself that it failed.
    void gone(std::string const& label, std::string const& failure);

    AppContext const& m_context;
    PageWindowsHooks m_hooks;
    std::map<std::string, std::unique_ptr<PageWindow>> m_windows;
    // Windows asked for while the host of the one before is still going away.
    std::map<std::string, WindowConfig> m_reopen;
    std::uint64_t m_windows_opened = 0;
};

Result<void> PageHostWindows::build_window(WindowConfig const& config)
{
    if (auto it = m_windows.find(config.label); it != m_windows.end()) {
        auto& old = *it->second;
        if (!old.closing && !old.given_up)
            return fail("a window with label `" + config.label + "` already exists");
        // Built once the old host is gone: two would share the web view's data folder. One
        // that does not end in time is ended, so the request waits no longer than that.
        m_reopen.insert_or_assign(config.label, config);
        if (old.end_timer == 0)
            old.end_timer = watch_page(old, GIOCondition(0), &PageHostWindows::closed_host_overdue, CLOSED_HOST_GRACE_SECONDS);
        return {};
    }
    // The web view keeps the page's local storage there: the user's own, like the store.
    // A folder that cannot be made so is left as it is; the window still opens.
    if (auto data_home = xdg_base_dir("XDG_DATA_HOME", ".local/share"))
        (void)make_private_dir(*data_home / m_context.identifier);
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("the program's own path is not known: " + ec.message());
    auto host = self.parent_path() / PAGE_HOST;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return tl::unexpected(os_error(errno));
    if (pair[1] == 3) {
        // dup2 onto itself would leave close-on-exec set: move it out of the way first.
        int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, 4);
        close(pair[1]);
        pair[1] = moved;
    }
    int const buffer = 4 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // The host's end becomes its fd 3; the number is its one argument.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    std::string host_path = host.string();
    char fd_arg[] = "3";
    char* argv[] = { host_path.data(), fd_arg, nullptr };
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, host_path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (spawned != 0) {
        close(pair[0]);
        return fail(host_path + ": " + os_error(spawned).text);
    }

    auto page = std::make_unique<PageWindow>();
    page->label = config.label;
    page->generation = ++m_windows_opened;
    page->pid = pid;
    page->fd = pair[0];
    page->read_watch = watch_page(*page, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &PageHostWindows::page_readable);
    g_child_watch_add(pid, [](GPid, gint, gpointer) { }, nullptr);
    auto& opened = *page;
    m_windows[config.label] = std::move(page);
    // The host reads this once it has started; until then it waits with the rest.
    send_to(opened, encode_open(config, m_context));
    return {};
}

PageWindow* PageHostWindows::find_page(std::string const& label, std::uint64_t generation)
{
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second->generation == generation ? it->second.get() : nullptr;
}

guint PageHostWindows::watch_page(PageWindow& page, GIOCondition condition, gboolean (PageHostWindows::*on_ready)(PageWindow&), guint seconds)
{
    auto* ref = new PageRef { this, page.label, page.generation, on_ready };
    auto forget = [](gpointer data) { delete static_cast<PageRef*>(data); };
    if (condition == 0)
        return g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, on_page_ready, ref, forget);
    return g_unix_fd_add_full(G_PRIORITY_DEFAULT, page.fd, condition, [](gint, GIOCondition, gpointer data) { return on_page_ready(data); },
        ref, forget);
}

gboolean PageHostWindows::on_page_ready(gpointer data)
{
    auto* ref = static_cast<PageRef*>(data);
    auto* page = ref->windows->find_page(ref->label, ref->generation);
    return page ? (ref->windows->*ref->on_ready)(*page) : G_SOURCE_REMOVE;
}

gboolean PageHostWindows::page_readable(PageWindow& page)
{
    std::vector<Json> frames;
    bool open = page.reader.read_from(page.fd, frames);
    for (auto const& frame : frames) {
        if (page.given_up)
            return G_SOURCE_REMOVE;
        on_frame(page, frame);
    }
    if (page.given_up)
        return G_SOURCE_REMOVE;
    if (open)
        return G_SOURCE_CONTINUE;
    // This source ends here; gone() must not remove it again.
    page.read_watch = 0;
    auto const label = page.label;
    if (page.reader.refused()) {
        // A host that sends what no host of ours sends is past trusting: its window goes,
        // and the next request starts a new one.
        kill(page.pid, SIGKILL);
        gone(label, "the window process sent a malformed message");
    } else {
        gone(label, "the window process ended before its window was closed");
    }
    return G_SOURCE_REMOVE;
}

void PageHostWindows::send_to(PageWindow& page, Json const& frame)
{
    if (page.given_up)
        return;
    if (!page.writer.send(page.fd, frame)) {
        give_up(page, "the window process stopped reading what the program sends");
        return;
    }
    if (page.writer.waiting() && page.write_watch == 0)
        page.write_watch = watch_page(page, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR), &PageHostWindows::page_writable);
}

gboolean PageHostWindows::page_writable(PageWindow& page)
{
    page.writer.flush(page.fd);
    if (page.writer.waiting())
        return G_SOURCE_CONTINUE;
    page.write_watch = 0;
    return G_SOURCE_REMOVE;
}

void PageHostWindows::give_up(PageWindow& page, std::string const& failure)
{
    page.given_up = true;
    kill(page.pid, SIGKILL);
    // Nothing more is read from it or sent to it.
    for (auto* source : { &page.read_watch, &page.write_watch })
        if (auto id = std::exchange(*source, 0); id != 0)
            g_source_remove(id);
    // Its sender may be walking the windows or this window's frames: the window goes from
    // the loop, as soon as that is done.
    m_hooks.dispatch([this, label = page.label, generation = page.generation, failure] {
        if (find_page(label, generation))
            gone(label, failure);
    });
}

gboolean PageHostWindows::closed_host_overdue(PageWindow& page)
{
    page.end_timer = 0;
    // The one line for this window: it was closing, so its end says nothing more.
    m_hooks.window_event(page.label, WindowEventKind::failed, "the window process did not end after its window was closed");
    kill(page.pid, SIGKILL);
    gone(page.label, {});
    return G_SOURCE_REMOVE;
}

Result<void> PageHostWindows::tell(std::string const& label, char const* op)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return fail("window not found");
    send_to(*it->second, Json { { "op", op } });
    return {};
}

void PageHostWindows::emit(std::string const& event, Json const& payload)
{
    Json const frame { { "op", "emit" }, { "event", event }, { "payload", payload } };
    for (auto& [label, page] : m_windows)
        send_to(*page, frame);
}

void PageHostWindows::on_frame(PageWindow& page, Json const& frame)
{
    auto const op = frame_field(frame, "op", std::string());
    if (op == "call") {
        auto id = frame_field(frame, "id", std::int64_t(0));
        auto command = frame_field(frame, "command", std::string());
        auto args = frame.contains("args") && frame["args"].is_object() ? frame["args"] : Json::object();
        auto label = page.label;
        auto generation = page.generation;
        Reply reply([this, label, generation, id](bool ok, Json const& value) {
            m_hooks.dispatch([this, label, generation, id, ok, value] {
                // A window closed meanwhile takes its unanswered calls with it.
                if (auto* page = find_page(label, generation))
                    send_to(*page, Json { { "op", "reply" }, { "id", id }, { "ok", ok }, { "value", value } });
            });
        });
        m_hooks.call(Call { std::move(command), std::move(args), std::move(reply) });
    } else if (op == "close_requested") {
        if (page.closing)
            return;
        page.closing = true;
        m_hooks.window_event(page.label, WindowEventKind::close_requested, {});
        send_to(page, Json { { "op", "close" } });
    } else if (op == "failed") {
        page.failure_reported = true;
        m_hooks.window_event(page.label, WindowEventKind::failed, frame_field(frame, "error", std::string("the window process failed")));
    } else if (op == "focused") {
        m_hooks.window_event(page.label, WindowEventKind::focused, {});
    } else if (op == "unfocused") {
        m_hooks.window_event(page.label, WindowEventKind::unfocused, {});
    }
}

void PageHostWindows::gone(std::string const& label, std::string const& failure)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return;
    auto page = std::move(it->second);
    m_windows.erase(it);
    for (auto source : { page->read_watch, page->write_watch, page->end_timer })
        if (source != 0)
            g_source_remove(source);
    close(page->fd);
    if (!page->closing && !page->failure_reported) {
        // A host that ended with the display has not failed on its own: a round trip on our
        // connection lets a lost display end the program first, with its own line.
        gdk_display_sync(gdk_display_get_default());
        m_hooks.window_event(label, WindowEventKind::failed, failure);
    }
    m_hooks.window_event(label, WindowEventKind::destroyed, {});
    if (auto reopen = m_reopen.extract(label)) {
        if (auto built = build_window(reopen.mapped()); !built)
            m_hooks.window_event(label, WindowEventKind::failed, built.error().text);
        else
            (void)tell(label, "focus");
    }
    if (m_windows.empty())
        m_hooks.last_window_gone();
}

}

std::unique_ptr<PageWindows> make_page_windows(AppContext const& context, PageWindowsHooks hooks)
{
    return std::make_unique<PageHostWindows>(context, std::move(hooks));
}

}
