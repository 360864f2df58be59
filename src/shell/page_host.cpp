// The page host's window: GTK 3 with a WebKitGTK view on the orven scheme, the injected
// bridge, the drag region and the page's five window actions.
#include "shell/page_host.h"
#include "shell/bridge_script.h"
#include "shell/brotli.h"
#include "shell/csp.h"
#include "shell/frame_channel.h"
#include "shell/gobject_ref.h"
#include "shell/page_protocol.h"
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <map>
#include <memory>

namespace shell {

namespace {

// The user script's allow pattern in open and the host check in serve repeat parts of these two
// strings, so they must change together.
constexpr char const* SCHEME = "orven";
constexpr char const* ORIGIN = "orven://localhost";

bool is_own_page(char const* uri)
{
    return uri && std::string_view(uri).starts_with(std::string(ORIGIN) + "/");
}

// The page's last mouse press, which a drag starts from.
struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

// A reply the page waits for, held until the program answers it.
class PendingReply {
public:
    // Takes its own references to the reply and the script context, because the answer comes long
    // after the signal handler that received them has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_js(JSC_CONTEXT(g_object_ref(js)))
    {
    }
    // A copy would release both references a second time in its destructor.
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    ~PendingReply()
    {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_js);
    }

    // Settles the page's promise: a good answer becomes a script value by way of JSON, and a
    // failure rejects with the text itself, or with its JSON when the value is not a string.
    void answer(bool ok, Json const& value)
    {
        if (ok) {
            GObjectRef<JSCValue> result(jsc_value_new_from_json(m_js, value.dump(-1, ' ', true).c_str()));
            webkit_script_message_reply_return_value(m_reply, result.get());
        } else {
            auto text = value.is_string() ? value.get<std::string>() : value.dump();
            webkit_script_message_reply_return_error_message(m_reply, text.c_str());
        }
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_js;
};

// Everything here runs on the GTK loop of one thread. Frames from the program come in through
// on_readable and are carried out by handle; messages from the page come in through on_message,
// which answers window actions at once and parks other calls in m_pending until a "reply" frame
// names their id. GTK and WebKit callbacks hold a plain pointer to this object, so it must stay in
// place while the loop runs.
class PageHost {
public:
    // The socket is borrowed: nothing in this class closes it.
    explicit PageHost(int fd)
        : m_fd(fd)
    {
    }

    int run()
    {
        g_unix_fd_add(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &PageHost::on_readable, this);
        gtk_main();
        return 0;
    }

private:
    static gboolean on_readable(gint, GIOCondition, gpointer self)
    {
        auto* host = static_cast<PageHost*>(self);
        std::vector<Json> frames;
        // Frames that arrived whole before the end or a bad frame are still carried out before the
        // loop is told to quit. What read_from left in the socket at its limit wakes this watch
        // again.
        bool open = host->m_reader.read_from(host->m_fd, frames);
        for (auto const& frame : frames)
            host->handle(frame);
        if (!open) {
            // The program is gone or said nothing sensible: the window goes too.
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    void send(Json const& frame)
    {
        // Never waits on the program: a program that stopped listening ends the host through
        // the socket's end, one that stopped reading by leaving too much unread.
        if (!m_writer.send(m_fd, frame)) {
            gtk_main_quit();
            return;
        }
        // A watch is added only while bytes wait, since a socket with room would wake the loop
        // without end. A nonzero m_write_watch means one is already in place, so a second is not
        // added.
        if (m_writer.waiting() && m_write_watch == 0)
            m_write_watch = g_unix_fd_add(m_fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR), &PageHost::on_room, this);
    }

    static gboolean on_room(gint, GIOCondition, gpointer self)
    {
        auto* host = static_cast<PageHost*>(self);
        host->m_writer.flush(host->m_fd);
        if (host->m_writer.waiting())
            return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE destroys the watch, so its id is cleared with it; a stale id
        // would keep send from adding the next one and leave later bytes waiting.
        host->m_write_watch = 0;
        return G_SOURCE_REMOVE;
    }

    void handle(Json const& frame)
    {
        // A missing or mistyped op becomes the empty string, matches no branch and is ignored, as
        // is an unknown one.
        auto op = frame_field(frame, "op", std::string());
        if (op == "open") {
            auto request = decode_open(frame);
            if (!request) {
                send({ { "op", "failed" }, { "error", "the window request is malformed" } });
                gtk_main_quit();
            } else if (!m_window) {
                // Only the first request builds a window; one that comes while m_window is set is
                // dropped.
                open(std::move(*request));
            }
        } else if (op == "show") {
            show();
        } else if (op == "unminimize") {
            if (m_window)
                gtk_window_deiconify(GTK_WINDOW(m_window));
        } else if (op == "focus") {
            // Presenting maps the window; a hidden one waits for its page to show it.
            if (m_window && gtk_widget_get_visible(m_window))
                gtk_window_present(GTK_WINDOW(m_window));
        } else if (op == "reply") {
            // Ids start at 1, so the fallback of -1 matches no waiting call, and a reply to an
            // unknown id does nothing.
            auto id = frame_field(frame, "id", std::int64_t(-1));
            if (auto it = m_pending.find(id); it != m_pending.end()) {
                it->second->answer(frame_field(frame, "ok", false), frame.contains("value") ? frame["value"] : Json());
                // Erasing releases the reply object, so a call is answered at most once.
                m_pending.erase(it);
            }
        } else if (op == "emit") {
            emit(frame_field(frame, "event", std::string()), frame.contains("payload") ? frame["payload"] : Json());
        } else if (op == "close") {
            // Destroying the window does not raise "delete-event", so the program is not asked
            // about this close again.
            if (m_window)
                gtk_widget_destroy(m_window);
            gtk_main_quit();
        }
    }

    void show()
    {
        if (!m_window)
            return;
        gtk_widget_show(m_window);
        gtk_window_present(GTK_WINDOW(m_window));
    }

    // Hands an event to the bridge by running a line of script. An event that comes before the
    // view exists is dropped.
    void emit(std::string const& event, Json const& payload)
    {
        if (!m_view)
            return;
        // The event name and payload travel as JSON with everything beyond ASCII escaped, so they
        // cannot break the script text around them: event "tick" with payload 5 gives detail
        // {"event":"tick","payload":5}.
        auto detail = Json { { "event", event }, { "payload", payload } }.dump(-1, ' ', true);
        auto script = std::string("window.dispatchEvent(new CustomEvent('") + BRIDGE_EVENT + "', { detail: " + detail + " }));";
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Asks the display for the pointer's present state instead of relying on events already
    // delivered. The window must be realized, since its GdkWindow is used.
    bool button_held(guint button) const
    {
        auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(m_window)));
        GdkModifierType state {};
        gdk_window_get_device_position(gtk_widget_get_window(m_window), pointer, nullptr, nullptr, &state);
        // The range is checked before the shift: button 1 tests GDK_BUTTON1_MASK itself and button
        // 3 the same mask shifted by two.
        return button >= 1 && button <= 5 && (state & (GDK_BUTTON1_MASK << (button - 1)));
    }

    void open(OpenRequest request);
    void serve(WebKitURISchemeRequest* request);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    Result<void> window_action(std::string const& action);

    int m_fd;
    FrameReader m_reader;
    FrameWriter m_writer;
    guint m_write_watch = 0;
    // Kept for the whole life of the host: serve looks files up in it on each request.
    OpenRequest m_request;
    std::string m_csp;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    // Set by a press, cleared by the release of the same button or by the drag that uses it.
    std::optional<Press> m_press;
    // Set by the first close request, from the user, the page or an ended web process, and not
    // cleared again, so the program is asked once.
    bool m_close_requested = false;
    std::int64_t m_next_call = 1;
    // Calls that still wait for the program, by id; replies may come in any order.
    std::map<std::int64_t, std::unique_ptr<PendingReply>> m_pending;
};

// Builds the view and its window from one request. The scheme, the bridge and the signal handlers
// are all in place before the page is loaded near the end, because the load depends on them.
void PageHost::open(OpenRequest request)
{
    // Stored first, because `config` below and the hashes are views into the member, not into the
    // parameter.
    m_request = std::move(request);
    auto const& config = m_request.config;
    std::vector<std::string_view> hashes;
    for (auto const& file : m_request.files)
        if (!file.script_hash.empty())
            hashes.push_back(file.script_hash);
    // Worked out once here; serve sends the same policy with every file.
    m_csp = full_csp(m_request.csp, hashes);

    if (m_request.icon && m_request.icon->width > 0) {
        auto const& icon = *m_request.icon;
        // g_bytes_new copies the pixels and the pixbuf keeps its own reference, so ours can go at
        // once. A row is width * 4 bytes, 128 for an icon 32 wide.
        auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
    }

    // The web view keeps local storage under the data folder named after the identifier.
    auto data_home = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    auto cache_home = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    // With no base folder to be found, the path falls under /nonexistent and stays absolute,
    // instead of landing in the working directory.
    auto data_dir = (data_home ? *data_home : std::filesystem::path("/nonexistent")) / m_request.identifier;
    auto cache_dir = (cache_home ? *cache_home : std::filesystem::path("/nonexistent")) / m_request.identifier;
    auto* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
        cache_dir.c_str(), nullptr);
    auto* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The sandbox has to be switched on before the context starts its first web process, so this
    // comes before the view is made.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        context, SCHEME,
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<PageHost*>(self)->serve(request); }, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    GObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // Limits the bridge script to documents of our own origin; the null entry ends the list.
    char const* allow[] = { "orven://localhost/*", nullptr };
    auto* script = webkit_user_script_new(std::string(BRIDGE_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
    // The handler's name has to agree in three places: BRIDGE_HANDLER here, the detail after "::"
    // in the signal below, and the messageHandlers entry the injected script looks up.
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), BRIDGE_HANDLER, nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::orven",
        as_callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
            static_cast<PageHost*>(self)->on_message(value, reply);
            // TRUE tells WebKit the reply is taken care of, even when it is sent later, so the
            // page's promise stays open until then.
            return TRUE;
        }),
        this);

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
    // The page draws on 2D canvases and never plays, records or streams anything, nor goes back:
    // what would start GL, GStreamer or an audio sink for it stays off.
    webkit_settings_set_enable_webgl(s, FALSE);
    webkit_settings_set_enable_webaudio(s, FALSE);
    webkit_settings_set_enable_media(s, FALSE);
    webkit_settings_set_enable_mediasource(s, FALSE);
    webkit_settings_set_enable_media_stream(s, FALSE);
    webkit_settings_set_enable_encrypted_media(s, FALSE);
    webkit_settings_set_enable_media_capabilities(s, FALSE);
    webkit_settings_set_enable_webrtc(s, FALSE);
    webkit_settings_set_enable_page_cache(s, FALSE);
    {
        // The story cards draw with ctx.filter, which WebKit keeps behind a feature switch.
        auto* features = webkit_settings_get_all_features();
        // The switch is looked up by its identifier; where WebKit does not list it, the loop
        // changes nothing.
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            auto* feature = webkit_feature_list_get(features, i);
            if (g_strcmp0(webkit_feature_get_identifier(feature), "CanvasFilters") == 0)
                webkit_settings_set_feature_enabled(s, feature, TRUE);
        }
        webkit_feature_list_unref(features);
    }

    // The context and the content manager can be given to a view only while it is constructed,
    // hence g_object_new with properties. The view takes its own references.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
        content.get(), "settings", s, nullptr));
    g_object_unref(context);
    // GDK takes channels from 0 to 1: a configured 51 becomes 0.2.
    GdkRGBA background { config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0,
        config.background[3] / 255.0 };
    webkit_web_view_set_background_color(m_view, &background);
    // Only our own pages: links, dropped files and window.open lead nowhere.
    g_signal_connect(m_view, "decide-policy",
        as_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) -> gboolean {
            // FALSE leaves responses to WebKit's own handling; the address is checked on the
            // navigation instead.
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return FALSE;
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                if (is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
                    webkit_policy_decision_use(decision);
                    return TRUE;
                }
            }
            // Reached by navigations to other addresses and by requests for a new window, which
            // are refused whatever their address.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(m_view, "create", as_callback(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(m_view, "button-press-event", as_callback(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
        // Double and triple clicks arrive as extra events of other types; the type check keeps
        // them from replacing the press.
        if (event->type == GDK_BUTTON_PRESS)
            static_cast<PageHost*>(self)->m_press = Press { event->button, event->x_root, event->y_root, event->time };
        // FALSE passes the event on, so the page still sees the click.
        return FALSE;
    }),
        this);
    // The page asks to drag after its own round trip; a press already let go starts none.
    g_signal_connect(m_view, "button-release-event", as_callback(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
        auto& press = static_cast<PageHost*>(self)->m_press;
        // Letting go of another button leaves the recorded press alone: with the left one
        // recorded, a right release does not cancel it.
        if (press && press->button == event->button)
            press.reset();
        return FALSE;
    }),
        this);
    // The web process ending on its own leaves an empty window: close it like the user would.
    g_signal_connect(m_view, "web-process-terminated", as_callback(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* host = static_cast<PageHost*>(self);
        // Shares its flag with window_action, so a web process that ends after a close was asked
        // for sends no second request.
        if (!host->m_close_requested) {
            host->m_close_requested = true;
            host->send({ { "op", "close_requested" } });
        }
    }),
        this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.dark_theme)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    {
        auto const css = window_background_css(config);
        GObjectRef<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
        // A provider added to one widget's style context styles that widget only, so the colour
        // reaches the window and not its children. The context keeps its own reference to the
        // provider.
        gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(provider.get()),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // With GDK_FUNC_ALL set, the other bits name the functions the window manager withholds.
    int functions = GDK_FUNC_ALL | (config.maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (config.minimizable ? 0 : GDK_FUNC_MINIMIZE)
        | (config.closable ? 0 : GDK_FUNC_CLOSE);
    // Kept on the widget because the GdkWindow that takes these bits does not exist before
    // "realize". For a window that only may not be maximized they are GDK_FUNC_ALL |
    // GDK_FUNC_MAXIMIZE.
    g_object_set_data(G_OBJECT(m_window), "orven-functions", GINT_TO_POINTER(functions));
    g_signal_connect(m_window, "realize", as_callback(+[](GtkWidget* widget, gpointer) {
        auto bits = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "orven-functions"));
        if (bits != GDK_FUNC_ALL)
            gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(bits));
    }),
        nullptr);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));

    // A close request goes to the program, which saves and then tells the host to close.
    g_signal_connect(m_window, "delete-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        (void)static_cast<PageHost*>(self)->window_action("close");
        // TRUE stops GTK's default, which would destroy the window before the program has had its
        // say.
        return TRUE;
    }),
        this);
    g_signal_connect(m_window, "focus-in-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<PageHost*>(self)->send({ { "op", "focused" } });
        // FALSE lets GTK's own focus handling run after ours.
        return FALSE;
    }),
        this);
    g_signal_connect(m_window, "focus-out-event", as_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<PageHost*>(self)->send({ { "op", "unfocused" } });
        return FALSE;
    }),
        this);

    // Realizing creates the GdkWindow without putting it on screen, so a window configured as
    // hidden also gets its functions set and can load its page.
    gtk_widget_realize(m_window);
    webkit_web_view_load_uri(m_view, (std::string(ORIGIN) + "/" + config.page).c_str());
    if (config.visible)
        show();
}

// Carries out an action for the page or for the window's own close button; both pass the same
// grant check. An error's text goes back to the page as the rejection.
Result<void> PageHost::window_action(std::string const& action)
{
    if (!is_granted_window_action(action))
        return fail("window." + action + " is not allowed");
    auto* window = GTK_WINDOW(m_window);
    if (action == "show") {
        show();
    } else if (action == "hide") {
        gtk_widget_hide(m_window);
    } else if (action == "minimize") {
        gtk_window_iconify(window);
    } else if (action == "close") {
        // A repeated close still succeeds but sends nothing. The window itself stays until the
        // program answers with a "close" frame.
        if (!m_close_requested) {
            m_close_requested = true;
            send({ { "op", "close_requested" } });
        }
    } else if (action == "startDragging") {
        // No press is recorded if the release was delivered before the page's request came.
        if (!m_press || m_press->button != 1)
            return fail("no left press to drag from");
        auto press = *m_press;
        // Used up before the last check, so one press starts at most one drag, and a refused
        // attempt cannot be repeated with it.
        m_press.reset();
        // A move begun with the button up would keep the window on the pointer until the
        // next click; the release may still wait in our queue, so ask the server.
        if (!button_held(press.button))
            return fail("the button was let go before the drag began");
        // The window manager gets the position and time of the original press, not of this later
        // moment, so the window moves from the point that was grabbed.
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
            static_cast<gint>(press.y_root), press.time);
    }
    return {};
}

// Settles each message in one of three ways: window actions are answered here, bad messages are
// rejected here, and invoke calls are kept and forwarded to the program.
void PageHost::on_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    // Calls are taken only from our own page in the window's top frame.
    if (!is_own_page(webkit_web_view_get_uri(m_view))) {
        webkit_script_message_reply_return_error_message(reply, "not allowed from this page");
        return;
    }
    Json message;
    if (auto* text = jsc_value_to_json(value, 0)) {
        // Parsing without exceptions gives a discarded value on bad text, and a value with no JSON
        // form leaves `message` null. Neither is an object, so both end as malformed below.
        message = Json::parse(text, nullptr, false);
        g_free(text);
    }
    auto const kind = message.is_object() && message.contains("kind") && message["kind"].is_string() ? message["kind"].get<std::string>() : "";
    if (kind == "window") {
        auto action = message.contains("action") && message["action"].is_string() ? message["action"].get<std::string>() : std::string();
        if (auto done = window_action(action); !done) {
            webkit_script_message_reply_return_error_message(reply, done.error().text.c_str());
        } else {
            // A window action has no result to give, so its promise resolves with null.
            GObjectRef<JSCValue> null_value(jsc_value_new_null(jsc_value_get_context(value)));
            webkit_script_message_reply_return_value(reply, null_value.get());
        }
        return;
    }
    if (kind != "invoke" || !message.contains("command") || !message["command"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    // The bridge refuses such a call already; a message posted past it is refused here,
    // before a copy recurses through it or its frame breaks the channel.
    if (message.contains("args") && nests_deeper(message["args"], MAX_ARGS_DEPTH)) {
        // MAX_ARGS_DEPTH is 127: arguments that deep still pass, and the call frame around them
        // makes 128, the deepest that is_bounded_cbor takes at the other end.
        webkit_script_message_reply_return_error_message(reply, ARGS_TOO_DEEP);
        return;
    }
    auto id = m_next_call++;
    // Kept under its id before the frame goes out; the "reply" frame with the same id finds it in
    // handle.
    m_pending[id] = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
    // Arguments that are missing or not an object, such as an array or a string, are replaced by
    // an empty object, so the program always gets an object in "args".
    auto args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();
    send({ { "op", "call" }, { "id", id }, { "command", message["command"] }, { "args", std::move(args) } });
}

// Answers one request of the page from the files that came with the open request. A bad address,
// another host, an unknown path and a file that does not decode all give the same "not found".
void PageHost::serve(WebKitURISchemeRequest* request)
{
    auto not_found = [&] {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return not_found();
    // The host may be absent and a null pointer must not reach std::string. Both parts are copied
    // because they belong to `uri`, which is released next.
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    PageFile const* file = nullptr;
    // The path is compared without the query and with percent codes resolved: /a.js?v=2 finds
    // "/a.js". If a path is listed twice, the last entry wins.
    for (auto const& candidate : m_request.files)
        if (candidate.path == path)
            file = &candidate;
    if (host != "localhost" || !file)
        return not_found();
    // Decoded anew for each request; the request's files stay compressed in memory.
    auto body = brotli_decompress(file->brotli);
    if (!body)
        return not_found();

    auto size = static_cast<gint64>(body->size());
    // g_bytes_new copies the body, because WebKit may read the stream after this function has
    // returned and `body` is gone.
    auto* bytes = g_bytes_new(body->data(), body->size());
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
    // Once headers are set WebKit reads the type from them only.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", m_csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}

int run_page_host(int fd)
{
    // The same display as the program's tray and the sampler's queries.
    gdk_set_allowed_backends("x11");
    // The choice of backend above counts only when made before GTK opens the display, so the two
    // calls must keep this order.
    if (!gtk_init_check(nullptr, nullptr)) {
        // The program reports it as a window that could not be built.
        (void)send_frame(fd, Json { { "op", "failed" }, { "error", "cannot open the display" } });
        return 1;
    }
    // A terminal's Ctrl-C or hang-up reaches this process with the program's: this one ends
    // with the program's socket, so it leaves the ending to the program. (A handler, not
    // SIG_IGN, so the engine's processes started from here keep the default.)
    for (int signal : { SIGINT, SIGHUP })
        g_unix_signal_add(signal, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // Lives on this frame until the loop has ended, which keeps the pointer held by the callbacks
    // valid while they can run.
    PageHost host(fd);
    return host.run();
}

}
