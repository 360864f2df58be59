// The GTK 3 backend of the program: the loop, single instance, the tray and the opener.
// The window with its web view lives in a page host process (page_host.h) that this side
// starts on demand and speaks to over a socket, so the web engine is never loaded here.
#include "shell/shell_gtk.h"
#include "shell/frame_channel.h"
#include "shell/page_protocol.h"
#include "shell/private_dir.h"
#include "shell/single_instance.h"
#include "shell/tray_backend.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace shell {

namespace {

// The page host, found beside the program's own executable. It has the program's name,
// so the sampler counts its window as the program's own (which it ignores).
constexpr char const* PAGE_HOST = "page-host/orven";
constexpr std::size_t MAX_PENDING_LAUNCHES = 32;

// One window: its page host process and the socket to it.
struct PageWindow {
    std::string label;
    // Tells this window from a later one of the same label, which numbers its calls anew.
    std::uint64_t generation = 0;
    pid_t pid = -1;
    int fd = -1;
    FrameReader reader;
    bool closing = false;
    // The host said itself that it failed, so its end needs no line of its own.
    bool failure_reported = false;
};

class GtkShell final : public Shell {
public:
    GtkShell(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
            m_args.emplace_back(argv[i]);
        // Window, tray and the sampler's X queries must see the same display: the X one
        // (XWayland on a Wayland session), or our own window's time would go to whatever X
        // window was last in front. A GDK_BACKEND of the user's naming another backend would
        // leave no display at all, so the page host inherits this choice too.
        g_setenv("GDK_BACKEND", "x11", TRUE);
        gdk_set_allowed_backends("x11");
        // A session's end (SIGTERM, often with SIGHUP) and Ctrl-C (SIGINT) take the tray's
        // way out, which saves. Caught from the first moment, so one that comes during
        // start-up waits for the loop instead of ending the process unsaved.
        for (int signal : { SIGTERM, SIGHUP, SIGINT })
            g_unix_signal_add(signal, [](gpointer self) -> gboolean {
                static_cast<GtkShell*>(self)->ending_signal();
                return G_SOURCE_CONTINUE;
            }, this);
    }

    virtual Result<void> build(AppContext context) override;
    virtual int run_loop(RunEventHandler on_run_event) override;

    virtual Result<void> build_window(WindowConfig const& config) override;
    // A window whose host is going away counts as gone: a request to show it builds anew.
    virtual bool has_window(std::string const& label) const override
    {
        auto it = m_windows.find(label);
        return it != m_windows.end() && !it->second->closing;
    }
    virtual Result<void> unminimize_window(std::string const& label) override { return tell(label, "unminimize"); }
    virtual Result<void> show_window(std::string const& label) override { return tell(label, "show"); }
    virtual Result<void> focus_window(std::string const& label) override { return tell(label, "focus"); }
    virtual Result<void> create_tray(TrayConfig config) override;
    virtual void exit(int code) override;

    virtual Result<void> open_url(std::string const& url) override;
    virtual Result<void> reveal_file(std::filesystem::path const& file) override;

    virtual void dispatch(std::function<void()> work) override;
    virtual void emit(std::string const& event, Json const& payload) override;
    virtual void set_tray_tooltip(std::string const& id, std::string const& text) override;

private:
    Result<void> tell(std::string const& label, char const* op);
    void on_frame(PageWindow& page, Json const& frame);
    // The host's end of the socket closed; `failure` is reported unless the window was
    // closing or the host had said itself that it failed.
    void gone(std::string const& label, std::string const& failure);
    void run_event(RunEvent& event);
    void end_loop(int code);
    void ending_signal();
    [[noreturn]] void display_lost(Display* display);

    static gboolean on_launch_ready(gint fd, GIOCondition, gpointer self);
    void read_launch(std::unique_ptr<LaunchReader> reader);
    gboolean launch_readable(int fd);

    RunEventHandler m_on_run_event;
    std::unique_ptr<SingleInstance> m_instance;
    // Launches being read, by their socket; each has a watch and a deadline on the loop.
    struct PendingLaunch {
        GtkShell* owner = nullptr;
        std::unique_ptr<LaunchReader> reader;
        guint watch = 0;
        guint timeout = 0;
    };
    std::map<int, PendingLaunch> m_launches;
    std::map<std::string, std::unique_ptr<PageWindow>> m_windows;
    // Windows asked for while the host of the one before is still going away.
    std::map<std::string, WindowConfig> m_reopen;
    std::uint64_t m_windows_opened = 0;
    std::string m_tray_id;
    std::unique_ptr<TrayBackend> m_tray;
    // The last tooltip asked for, from any thread; the loop is woken only for another.
    std::mutex m_tooltip_mutex;
    std::optional<std::pair<std::string, std::string>> m_tooltip_asked;
    int m_exit_code = 0;
    bool m_setup_done = false;
    // An ending signal that came before the setup step had run.
    bool m_exit_after_setup = false;
};

// Xlib's handler of a lost connection takes no context: the one shell of the process.
GtkShell* s_display_owner = nullptr;

Result<void> GtkShell::build(AppContext context)
{
    m_context = std::move(context);

    // A second launch hands over before anything of the program is touched.
    auto dir = runtime_dir();
    if (!dir)
        return fail("no runtime folder: " + dir.error().text);
    auto instance = SingleInstance::claim(*dir, m_context.identifier);
    if (!instance)
        return fail("single instance: " + instance.error().text);
    if (!(*instance)->is_primary()) {
        std::string cwd;
        if (auto* here = g_get_current_dir()) {
            cwd = here;
            g_free(here);
        }
        // Whether or not the running instance answered in time, this launch is done.
        (void)(*instance)->hand_over(LaunchMessage { cwd, m_args }, std::chrono::milliseconds(1000));
        std::fflush(nullptr);
        _exit(0);
    }
    m_instance = std::move(*instance);

    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display");
    // GDK's own handler of a lost X connection ends the process at once, before any exit
    // event; ours replaces it (it is Xlib's one global handler) so the store is saved first.
    s_display_owner = this;
    XSetIOErrorHandler([](Display* display) -> int {
        if (auto* owner = std::exchange(s_display_owner, nullptr))
            owner->display_lost(display);
        _exit(1);
    });
    g_unix_fd_add(m_instance->listen_fd(), G_IO_IN, on_launch_ready, this);
    // Page hosts are reaped as they end; a write to one that ended must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    return {};
}

gboolean GtkShell::on_launch_ready(gint, GIOCondition, gpointer self)
{
    auto* shell = static_cast<GtkShell*>(self);
    while (auto reader = shell->m_instance->accept_peer())
        shell->read_launch(std::move(reader));
    return G_SOURCE_CONTINUE;
}

void GtkShell::read_launch(std::unique_ptr<LaunchReader> reader)
{
    // A launch writes its message at once, so this many peers waiting together are no
    // launches; the bound keeps them from taking every descriptor.
    if (m_launches.size() >= MAX_PENDING_LAUNCHES)
        return;
    auto const fd = reader->fd();
    auto const wait = std::chrono::ceil<std::chrono::milliseconds>(reader->deadline() - std::chrono::steady_clock::now());
    auto& launch = m_launches[fd];
    launch.owner = this;
    launch.reader = std::move(reader);
    launch.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer self) { return static_cast<GtkShell*>(self)->launch_readable(fd); }, this);
    launch.timeout = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)),
        [](gpointer data) -> gboolean {
            // The peer did not send its whole message in time: it is dropped.
            auto* expired = static_cast<PendingLaunch*>(data);
            g_source_remove(expired->watch);
            expired->owner->m_launches.erase(expired->reader->fd());
            return G_SOURCE_REMOVE;
        },
        &launch);
}

gboolean GtkShell::launch_readable(int fd)
{
    auto it = m_launches.find(fd);
    if (it == m_launches.end())
        return G_SOURCE_REMOVE;
    auto const progress = it->second.reader->read_available();
    if (progress == LaunchReader::Progress::more)
        return G_SOURCE_CONTINUE;
    g_source_remove(it->second.timeout);
    std::optional<LaunchMessage> message;
    if (progress == LaunchReader::Progress::done)
        message = it->second.reader->message();
    m_launches.erase(it);
    if (message)
        second_instance(message->args, message->cwd);
    return G_SOURCE_REMOVE;
}

int GtkShell::run_loop(RunEventHandler on_run_event)
{
    m_loop_thread = std::this_thread::get_id();
    m_on_run_event = std::move(on_run_event);
    dispatch([this] {
        RunEvent ready { RunEventKind::ready, std::nullopt };
        run_event(ready);
        run_setup();
        m_setup_done = true;
        if (m_exit_after_setup)
            exit(0);
    });
    gtk_main();
    return m_exit_code;
}

void GtkShell::ending_signal()
{
    // Before the setup step there is no state to save, and the start-up steps run whole.
    if (!m_setup_done) {
        m_exit_after_setup = true;
        return;
    }
    exit(0);
}

void GtkShell::display_lost(Display* display)
{
    // Only the state that the setup step made is saved; the exit event is the last one.
    if (m_setup_done) {
        RunEvent exit_event { RunEventKind::exit, 1 };
        run_event(exit_event);
    }
    std::fprintf(stderr, "ORVEN lost the connection to the display %s\n", display ? DisplayString(display) : "");
    std::fflush(nullptr);
    _exit(1);
}

void GtkShell::run_event(RunEvent& event)
{
    if (m_on_run_event)
        m_on_run_event(event);
}

void GtkShell::end_loop(int code)
{
    RunEvent exit_event { RunEventKind::exit, code };
    run_event(exit_event);
    m_exit_code = code;
    gtk_main_quit();
}

void GtkShell::exit(int code)
{
    RunEvent request { RunEventKind::exit_requested, code };
    run_event(request);
    if (!request.prevent_exit)
        end_loop(code);
}

void GtkShell::dispatch(std::function<void()> work)
{
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<void> GtkShell::build_window(WindowConfig const& config)
{
    if (auto it = m_windows.find(config.label); it != m_windows.end()) {
        if (!it->second->closing)
            return fail("a window with label `" + config.label + "` already exists");
        // Built once the old host is gone: two would share the web view's data folder.
        m_reopen.insert_or_assign(config.label, config);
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
    if (auto sent = send_frame(page->fd, encode_open(config, m_context)); !sent) {
        close(page->fd);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return fail("the window process did not start: " + sent.error().text);
    }
    struct Watch {
        GtkShell* shell;
        std::string label;
    };
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, page->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            auto it = watch->shell->m_windows.find(watch->label);
            if (it == watch->shell->m_windows.end())
                return G_SOURCE_REMOVE;
            auto& page = *it->second;
            std::vector<Json> frames;
            bool open = page.reader.read_from(page.fd, frames);
            for (auto const& frame : frames)
                watch->shell->on_frame(page, frame);
            if (!open) {
                if (page.reader.refused()) {
                    // A host that sends what no host of ours sends is past trusting: its
                    // window goes, and the next request starts a new one.
                    kill(page.pid, SIGKILL);
                    watch->shell->gone(watch->label, "the window process sent a malformed message");
                } else {
                    watch->shell->gone(watch->label, "the window process ended before its window was closed");
                }
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        new Watch { this, config.label }, [](gpointer data) { delete static_cast<Watch*>(data); });
    g_child_watch_add(pid, [](GPid, gint, gpointer) { }, nullptr);
    m_windows[config.label] = std::move(page);
    return {};
}

Result<void> GtkShell::tell(std::string const& label, char const* op)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return fail("window not found");
    return send_frame(it->second->fd, Json { { "op", op } });
}

void GtkShell::on_frame(PageWindow& page, Json const& frame)
{
    auto const op = frame_field(frame, "op", std::string());
    if (op == "call") {
        auto id = frame_field(frame, "id", std::int64_t(0));
        auto command = frame_field(frame, "command", std::string());
        auto args = frame.contains("args") && frame["args"].is_object() ? frame["args"] : Json::object();
        auto label = page.label;
        auto generation = page.generation;
        Reply reply([this, label, generation, id](bool ok, Json const& value) {
            dispatch([this, label, generation, id, ok, value] {
                // A window closed meanwhile takes its unanswered calls with it.
                if (auto it = m_windows.find(label); it != m_windows.end() && it->second->generation == generation)
                    (void)send_frame(it->second->fd, Json { { "op", "reply" }, { "id", id }, { "ok", ok }, { "value", value } });
            });
        });
        deliver_call(Call { std::move(command), std::move(args), std::move(reply) });
    } else if (op == "close_requested") {
        if (page.closing)
            return;
        page.closing = true;
        window_event(page.label, WindowEventKind::close_requested);
        (void)send_frame(page.fd, Json { { "op", "close" } });
    } else if (op == "failed") {
        page.failure_reported = true;
        window_event(page.label, WindowEventKind::failed, frame_field(frame, "error", std::string("the window process failed")));
    } else if (op == "focused") {
        window_event(page.label, WindowEventKind::focused);
    } else if (op == "unfocused") {
        window_event(page.label, WindowEventKind::unfocused);
    }
}

void GtkShell::gone(std::string const& label, std::string const& failure)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return;
    auto page = std::move(it->second);
    m_windows.erase(it);
    close(page->fd);
    if (!page->closing && !page->failure_reported) {
        // A host that ended with the display has not failed on its own: a round trip on our
        // connection lets a lost display end the program first, with its own line.
        gdk_display_sync(gdk_display_get_default());
        window_event(label, WindowEventKind::failed, failure);
    }
    window_event(label, WindowEventKind::destroyed);
    if (auto reopen = m_reopen.extract(label)) {
        if (auto built = build_window(reopen.mapped()); !built)
            window_event(label, WindowEventKind::failed, built.error().text);
        else
            (void)focus_window(label);
    }
    if (m_windows.empty()) {
        RunEvent request { RunEventKind::exit_requested, std::nullopt };
        run_event(request);
        if (!request.prevent_exit)
            end_loop(0);
    }
}

void GtkShell::emit(std::string const& event, Json const& payload)
{
    dispatch([this, frame = Json { { "op", "emit" }, { "event", event }, { "payload", payload } }] {
        for (auto& [label, page] : m_windows)
            (void)send_frame(page->fd, frame);
    });
}

Result<void> GtkShell::create_tray(TrayConfig config)
{
    if (m_tray)
        return fail("a tray icon exists already");
    auto tray = has_status_notifier_watcher() ? make_sni_tray(config) : make_xembed_tray(config);
    if (!tray)
        return tl::unexpected(tray.error());
    m_tray_id = config.id;
    m_tray = std::move(*tray);
    // The new icon shows its own first tooltip: the next one asked for is sent.
    std::lock_guard lock(m_tooltip_mutex);
    m_tooltip_asked.reset();
    return {};
}

void GtkShell::set_tray_tooltip(std::string const& id, std::string const& text)
{
    // The sampler asks every few seconds, mostly for the text shown already. Dispatched
    // under the lock, so the loop sets the tooltips in the order they were asked for.
    std::lock_guard lock(m_tooltip_mutex);
    if (m_tooltip_asked && m_tooltip_asked->first == id && m_tooltip_asked->second == text)
        return;
    m_tooltip_asked.emplace(id, text);
    dispatch([this, id, text] {
        if (m_tray && id == m_tray_id)
            m_tray->set_tooltip(text);
    });
}

Result<void> GtkShell::open_url(std::string const& url)
{
    if (auto checked = check_web_url(url); !checked)
        return checked;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        auto text = std::string(error ? error->message : "the browser could not be opened");
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

Result<void> GtkShell::reveal_file(std::filesystem::path const& file)
{
    GError* error = nullptr;
    auto* file_uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!file_uri) {
        auto text = std::string(error->message);
        g_clear_error(&error);
        return fail(text);
    }
    std::string uri = file_uri;
    g_free(file_uri);
    // The file manager selects the file; without one on the bus, its folder is opened.
    if (auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        char const* uris[] = { uri.c_str(), nullptr };
        auto* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return {};
        }
    }
    auto* folder_uri = g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr);
    if (!folder_uri)
        return fail("the folder cannot be shown");
    bool opened = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!opened) {
        auto text = std::string(error ? error->message : "the folder cannot be shown");
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

}

std::unique_ptr<Shell> make_gtk_shell(int argc, char** argv)
{
    return std::make_unique<GtkShell>(argc, argv);
}

}
