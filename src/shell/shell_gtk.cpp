// The GTK 3 + WebKitGTK backend: the loop, windows with their web views, the page's
// scheme and bridge, single instance, the tray and the opener.
#include "shell/shell_gtk.h"
#include "base/fatal.h"
#include "shell/bridge_script.h"
#include "shell/brotli.h"
#include "shell/csp.h"
#include "shell/gobject_ref.h"
#include "shell/single_instance.h"
#include "shell/tray_backend.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <unistd.h>

namespace shell {

namespace {

constexpr char const* SCHEME = "orven";
constexpr char const* ORIGIN = "orven://localhost";

// The page's last mouse press, which a drag starts from.
struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

struct PageWindow {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The view's own context: dropped with the window, so no web process outlives it.
    GObjectRef<WebKitWebContext> context;
    std::optional<Press> press;
    bool closing = false;
};

// A reply the page waits for, held until the loop answers it.
struct PendingReply {
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply(webkit_script_message_reply_ref(reply))
        , js(JSC_CONTEXT(g_object_ref(js)))
    {
    }
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    ~PendingReply()
    {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
};

bool is_own_page(char const* uri)
{
    if (!uri)
        return false;
    std::string_view text(uri);
    return text.starts_with(std::string(ORIGIN) + "/");
}

class GtkShell final : public Shell {
public:
    GtkShell(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
            m_args.emplace_back(argv[i]);
        // Window, tray and the sampler's X queries must see the same display.
        gdk_set_allowed_backends("x11");
    }

    virtual Result<void> build(AppContext context) override;
    virtual int run_loop(RunEventHandler on_run_event) override;

    virtual Result<void> build_window(WindowConfig const& config) override;
    virtual bool has_window(std::string const& label) const override { return m_windows.contains(label); }
    virtual Result<void> unminimize_window(std::string const& label) override;
    virtual Result<void> show_window(std::string const& label) override;
    virtual Result<void> focus_window(std::string const& label) override;
    virtual Result<void> create_tray(TrayConfig config) override;
    virtual void exit(int code) override;

    virtual Result<void> open_url(std::string const& url) override;
    virtual Result<void> reveal_file(std::filesystem::path const& file) override;

    virtual void dispatch(std::function<void()> work) override;
    virtual void emit(std::string const& event, Json const& payload) override;
    virtual void set_tray_tooltip(std::string const& id, std::string const& text) override;

private:
    PageWindow* find(std::string const& label);
    PageWindow* find(GtkWidget* window);
    void request_close(PageWindow& page);
    void destroyed(GtkWidget* window);
    void run_event(RunEvent& event);
    void end_loop(int code);
    void on_message(PageWindow& page, JSCValue* value, WebKitScriptMessageReply* reply);
    Result<void> window_action(PageWindow& page, std::string const& action);
    void serve(WebKitURISchemeRequest* request);

    static gboolean on_launch_ready(gint fd, GIOCondition, gpointer self);

    RunEventHandler m_on_run_event;
    std::unique_ptr<SingleInstance> m_instance;
    std::string m_csp;
    std::map<std::string, std::unique_ptr<PageWindow>> m_windows;
    std::string m_tray_id;
    std::unique_ptr<TrayBackend> m_tray;
    int m_exit_code = 0;
};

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
    g_unix_fd_add(m_instance->listen_fd(), G_IO_IN, on_launch_ready, this);

    std::vector<std::string_view> hashes;
    for (auto const& asset : m_context.assets)
        if (!asset.script_hash.empty())
            hashes.push_back(asset.script_hash);
    m_csp = full_csp(m_context.csp, hashes);

    if (auto const& icon = m_context.default_icon; icon && icon->width > 0) {
        auto* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
    }
    return {};
}

gboolean GtkShell::on_launch_ready(gint, GIOCondition, gpointer self)
{
    auto* shell = static_cast<GtkShell*>(self);
    if (auto launch = shell->m_instance->accept_launch())
        shell->second_instance(launch->args, launch->cwd);
    return G_SOURCE_CONTINUE;
}

int GtkShell::run_loop(RunEventHandler on_run_event)
{
    m_loop_thread = std::this_thread::get_id();
    m_on_run_event = std::move(on_run_event);
    dispatch([this] {
        RunEvent ready { RunEventKind::ready, std::nullopt };
        run_event(ready);
        run_setup();
    });
    gtk_main();
    return m_exit_code;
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

PageWindow* GtkShell::find(std::string const& label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

PageWindow* GtkShell::find(GtkWidget* window)
{
    for (auto& [label, page] : m_windows)
        if (page->window == window)
            return page.get();
    return nullptr;
}

Result<void> GtkShell::build_window(WindowConfig const& config)
{
    if (m_windows.contains(config.label))
        return fail("a window with label `" + config.label + "` already exists");
    auto data_home = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    auto cache_home = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    if (!data_home || !cache_home)
        return fail("no folder for the web view's data: " + (data_home ? cache_home : data_home).error().text);
    auto data_dir = *data_home / m_context.identifier;
    auto cache_dir = *cache_home / m_context.identifier;

    auto page = std::make_unique<PageWindow>();
    page->label = config.label;

    auto* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
        "base-cache-directory", cache_dir.c_str(), nullptr);
    page->context = GObjectRef<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    auto* context = page->context.get();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        context, SCHEME,
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); },
        this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    char const* allow[] = { "orven://localhost/*", nullptr };
    auto* script = webkit_user_script_new(std::string(BRIDGE_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), BRIDGE_HANDLER, nullptr);

    GObjectRef<WebKitSettings> settings(webkit_settings_new());
    auto* s = settings.get();
    webkit_settings_set_enable_developer_extras(s, config.devtools);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_enable_html5_local_storage(s, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
    // Software rendering costs less memory and CPU than GL on the machines this runs on.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    {
        // The story cards draw with ctx.filter, which WebKit keeps behind a feature switch.
        auto* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            auto* feature = webkit_feature_list_get(features, i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), "CanvasFilters") == 0)
                webkit_settings_set_feature_enabled(s, feature, TRUE);
        }
        webkit_feature_list_unref(features);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
        content.get(), "settings", s, nullptr));
    page->view = view;
    GdkRGBA background { config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0,
        config.background[3] / 255.0 };
    webkit_web_view_set_background_color(view, &background);

    auto* raw = page.get();
    g_signal_connect(content.get(), "script-message-with-reply-received::orven",
        as_callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
            auto* page = static_cast<PageWindow*>(data);
            auto* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(page->window), "orven-shell"));
            shell->on_message(*page, value, reply);
            return TRUE;
        }),
        raw);
    // Only our own pages: links, dropped files and window.open lead nowhere.
    g_signal_connect(view, "decide-policy",
        as_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return FALSE;
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                auto* request = webkit_navigation_action_get_request(action);
                if (is_own_page(webkit_uri_request_get_uri(request))) {
                    webkit_policy_decision_use(decision);
                    return TRUE;
                }
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(view, "create", as_callback(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "button-press-event",
        as_callback(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            auto* page = static_cast<PageWindow*>(data);
            if (event->type == GDK_BUTTON_PRESS)
                page->press = Press { event->button, event->x_root, event->y_root, event->time };
            return FALSE;
        }),
        raw);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    page->window = window;
    g_object_set_data(G_OBJECT(window), "orven-shell", this);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
    if (config.dark_theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    {
        char css[96];
        std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", config.background[0],
            config.background[1], config.background[2], config.background[3] / 255.0);
        GObjectRef<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    if (!config.maximizable || !config.minimizable || !config.closable) {
        // With GDK_FUNC_ALL set, the other bits name the functions taken away.
        int functions = GDK_FUNC_ALL | (config.maximizable ? 0 : GDK_FUNC_MAXIMIZE)
            | (config.minimizable ? 0 : GDK_FUNC_MINIMIZE) | (config.closable ? 0 : GDK_FUNC_CLOSE);
        g_object_set_data(G_OBJECT(window), "orven-functions", GINT_TO_POINTER(functions));
        g_signal_connect(window, "realize", as_callback(+[](GtkWidget* widget, gpointer) {
            auto functions = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "orven-functions"));
            gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
        }),
            nullptr);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(window, "delete-event", as_callback(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        if (auto* page = shell->find(widget))
            shell->request_close(*page);
        return TRUE;
    }),
        this);
    g_signal_connect(window, "destroy", as_callback(+[](GtkWidget* widget, gpointer self) {
        static_cast<GtkShell*>(self)->destroyed(widget);
    }),
        this);
    g_signal_connect(window, "focus-in-event", as_callback(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        if (auto* page = shell->find(widget))
            shell->window_event(page->label, WindowEventKind::focused);
        return FALSE;
    }),
        this);
    g_signal_connect(window, "focus-out-event", as_callback(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        if (auto* page = shell->find(widget))
            shell->window_event(page->label, WindowEventKind::unfocused);
        return FALSE;
    }),
        this);

    auto uri = std::string(ORIGIN) + "/" + config.page;
    m_windows[config.label] = std::move(page);
    gtk_widget_realize(window);
    webkit_web_view_load_uri(view, uri.c_str());
    if (config.visible)
        gtk_widget_show(window);
    return {};
}

void GtkShell::request_close(PageWindow& page)
{
    if (page.closing)
        return;
    page.closing = true;
    window_event(page.label, WindowEventKind::close_requested);
    gtk_widget_destroy(page.window);
}

void GtkShell::destroyed(GtkWidget* window)
{
    auto* page = find(window);
    if (!page)
        return;
    auto label = page->label;
    auto owned = std::move(m_windows[label]);
    m_windows.erase(label);
    window_event(label, WindowEventKind::destroyed);
    // The view went with the window; the context and its web processes go now.
    owned.reset();
    if (m_windows.empty()) {
        RunEvent request { RunEventKind::exit_requested, std::nullopt };
        run_event(request);
        if (!request.prevent_exit)
            end_loop(0);
    }
}

Result<void> GtkShell::unminimize_window(std::string const& label)
{
    auto* page = find(label);
    if (!page)
        return fail("window not found");
    gtk_window_deiconify(GTK_WINDOW(page->window));
    return {};
}

Result<void> GtkShell::show_window(std::string const& label)
{
    auto* page = find(label);
    if (!page)
        return fail("window not found");
    gtk_widget_show(page->window);
    gtk_window_present(GTK_WINDOW(page->window));
    return {};
}

Result<void> GtkShell::focus_window(std::string const& label)
{
    auto* page = find(label);
    if (!page)
        return fail("window not found");
    // Presenting maps the window; a hidden one waits for its page to show it.
    if (gtk_widget_get_visible(page->window))
        gtk_window_present(GTK_WINDOW(page->window));
    return {};
}

Result<void> GtkShell::window_action(PageWindow& page, std::string const& action)
{
    if (!is_granted_window_action(action))
        return fail("window." + action + " is not allowed");
    auto* window = GTK_WINDOW(page.window);
    if (action == "show") {
        gtk_widget_show(page.window);
        gtk_window_present(window);
    } else if (action == "hide") {
        gtk_widget_hide(page.window);
    } else if (action == "minimize") {
        gtk_window_iconify(window);
    } else if (action == "close") {
        request_close(page);
    } else if (action == "startDragging") {
        if (!page.press || page.press->button != 1)
            return fail("no left press to drag from");
        auto press = *page.press;
        page.press.reset();
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
            static_cast<gint>(press.y_root), press.time);
    }
    return {};
}

void GtkShell::on_message(PageWindow& page, JSCValue* value, WebKitScriptMessageReply* reply)
{
    // Calls are taken only from our own page in the window's top frame.
    if (!is_own_page(webkit_web_view_get_uri(page.view))) {
        webkit_script_message_reply_return_error_message(reply, "not allowed from this page");
        return;
    }
    Json message;
    if (auto* text = jsc_value_to_json(value, 0)) {
        message = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    auto const kind = message["kind"].get<std::string>();
    if (kind == "window") {
        auto action = message.value("action", Json()).is_string() ? message["action"].get<std::string>() : std::string();
        auto* js = jsc_value_get_context(value);
        if (auto done = window_action(page, action); !done) {
            webkit_script_message_reply_return_error_message(reply, done.error().text.c_str());
        } else {
            GObjectRef<JSCValue> null_value(jsc_value_new_null(js));
            webkit_script_message_reply_return_value(reply, null_value.get());
        }
        return;
    }
    if (kind != "invoke" || !message.contains("command") || !message["command"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Reply answer([this, pending](bool ok, Json const& value_or_error) {
        auto text = ok ? value_or_error.dump(-1, ' ', true)
                       : (value_or_error.is_string() ? value_or_error.get<std::string>() : value_or_error.dump());
        dispatch([pending, ok, text] {
            if (ok) {
                GObjectRef<JSCValue> result(jsc_value_new_from_json(pending->js, text.c_str()));
                webkit_script_message_reply_return_value(pending->reply, result.get());
            } else {
                webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
            }
        });
    });
    auto args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();
    deliver_call(Call { message["command"].get<std::string>(), std::move(args), std::move(answer) });
}

void GtkShell::serve(WebKitURISchemeRequest* request)
{
    auto not_found = [&] {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return not_found();
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    Asset const* asset = nullptr;
    for (auto const& candidate : m_context.assets)
        if (candidate.path == path)
            asset = &candidate;
    if (host != "localhost" || !asset)
        return not_found();
    auto body = brotli_decompress(asset->brotli);
    if (!body)
        return not_found();

    auto size = static_cast<gint64>(body->size());
    auto* bytes = g_bytes_new(body->data(), body->size());
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    std::string content_type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // Once headers are set WebKit reads the type from them only.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", m_csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkShell::emit(std::string const& event, Json const& payload)
{
    auto detail = Json { { "event", event }, { "payload", payload } }.dump(-1, ' ', true);
    dispatch([this, detail] {
        auto script = std::string("window.dispatchEvent(new CustomEvent('") + BRIDGE_EVENT + "', { detail: " + detail + " }));";
        for (auto& [label, page] : m_windows)
            webkit_web_view_evaluate_javascript(page->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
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
    return {};
}

void GtkShell::set_tray_tooltip(std::string const& id, std::string const& text)
{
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
