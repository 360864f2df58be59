// The GTK 3 backend of the program: the loop, single instance, signals and the display's
// loss, the tray and the opener. The windows live in page host processes whose life is
// page_windows.h's, so the web engine is never loaded here.
#include "shell/shell_gtk.h"
#include "base/end_process.h"
#include "shell/page_windows.h"
#include "shell/single_instance.h"
#include "shell/tray_backend.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace shell {

namespace {

constexpr std::size_t MAX_PENDING_LAUNCHES = 32;

class GtkShell final : public Shell {
public:
    GtkShell(int argc, char** argv)
        : m_windows(make_page_windows(m_context,
            PageWindowsHooks {
                .window_event = [this](std::string const& label, WindowEventKind kind, std::string error) {
                    window_event(label, kind, std::move(error));
                },
                .call = [this](Call call) { deliver_call(std::move(call)); },
                .dispatch = [this](std::function<void()> work) { dispatch(std::move(work)); },
                .last_window_gone = [this] { last_window_gone(); },
            }))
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

    virtual Result<void> build_window(WindowConfig const& config) override { return m_windows->build_window(config); }
    virtual bool has_window(std::string const& label) const override { return m_windows->has_window(label); }
    virtual Result<void> unminimize_window(std::string const& label) override { return m_windows->tell(label, "unminimize"); }
    virtual Result<void> show_window(std::string const& label) override { return m_windows->tell(label, "show"); }
    virtual Result<void> focus_window(std::string const& label) override { return m_windows->tell(label, "focus"); }
    virtual Result<void> create_tray(TrayConfig config) override;
    virtual void exit(int code) override;

    virtual Result<void> open_url(std::string const& url) override;
    virtual Result<void> reveal_file(std::filesystem::path const& file) override;

    virtual void dispatch(std::function<void()> work) override;
    virtual void emit(std::string const& event, Json const& payload) override;
    virtual void set_tray_tooltip(std::string const& id, std::string const& text) override;

private:
    // With no window left the loop ends, unless the exit request is prevented.
    void last_window_gone();
    void run_event(RunEvent& event);
    void end_loop(int code);
    void ending_signal();
    [[noreturn]] void display_lost(Display* display);

    static gboolean on_launch_ready(gint fd, GIOCondition, gpointer self);
    // Takes waiting launches while fewer than the bound are being read; false when that
    // many are, and the rest wait in the socket's backlog until one is done.
    bool accept_launches();
    void launch_done();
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
    // The watch of the single-instance socket; none while the bound of launches is reached.
    guint m_listen_watch = 0;
    // The windows' processes, which answer to this shell through the hooks given above.
    std::unique_ptr<PageWindows> m_windows;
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
        end_process(0);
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
        end_process(1);
    });
    m_listen_watch = g_unix_fd_add(m_instance->listen_fd(), G_IO_IN, on_launch_ready, this);
    // Page hosts are reaped as they end; a write to one that ended must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    return {};
}

gboolean GtkShell::on_launch_ready(gint, GIOCondition, gpointer self)
{
    auto* shell = static_cast<GtkShell*>(self);
    if (shell->accept_launches())
        return G_SOURCE_CONTINUE;
    // The socket stays readable while peers wait: watched again once a launch is done.
    shell->m_listen_watch = 0;
    return G_SOURCE_REMOVE;
}

bool GtkShell::accept_launches()
{
    // A launch writes its message at once, so this many peers waiting together are mostly
    // no launches; the bound keeps them from taking every descriptor. Those past it are left
    // unaccepted, so a real launch among them is still read once a slot frees.
    while (m_launches.size() < MAX_PENDING_LAUNCHES) {
        auto reader = m_instance->accept_peer();
        if (!reader)
            return true;
        read_launch(std::move(reader));
    }
    return false;
}

void GtkShell::launch_done()
{
    if (m_listen_watch == 0 && accept_launches())
        m_listen_watch = g_unix_fd_add(m_instance->listen_fd(), G_IO_IN, on_launch_ready, this);
}

void GtkShell::read_launch(std::unique_ptr<LaunchReader> reader)
{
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
            auto* owner = expired->owner;
            g_source_remove(expired->watch);
            owner->m_launches.erase(expired->reader->fd());
            owner->launch_done();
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
    launch_done();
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
    end_process(1);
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

void GtkShell::last_window_gone()
{
    RunEvent request { RunEventKind::exit_requested, std::nullopt };
    run_event(request);
    if (!request.prevent_exit)
        end_loop(0);
}

void GtkShell::emit(std::string const& event, Json const& payload)
{
    dispatch([this, event, payload] { m_windows->emit(event, payload); });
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
