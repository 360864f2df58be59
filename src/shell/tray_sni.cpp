// The tray as a StatusNotifierItem spoken over GDBus, its menu served with dbusmenu.
// Used when a StatusNotifierWatcher is on the session bus.
#include "shell/tray_backend.h"
#include "shell/gobject_ref.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <unistd.h>

namespace shell {

namespace {

constexpr char const* WATCHER = "org.kde.StatusNotifierWatcher";
// The watcher is sent only a bus name, so hosts look for the item at this conventional path, where
// start() exports the object.
constexpr char const* ITEM_PATH = "/StatusNotifierItem";
constexpr char const* MENU_PATH = "/MenuBar";

// GDBus checks each call and property read against this description before on_method or
// on_property runs. A property added here therefore needs a branch in on_property that returns
// exactly the type declared. All properties are read-only, which is why the vtable in start() has
// no setter.
constexpr char const* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Hands back a reference that the caller must release, or null when there is no bus; the reason
// for a failure is dropped.
GDBusConnection* session_bus()
{
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

class SniTray final : public TrayBackend {
public:
    // Takes over the caller's reference to the bus; the destructor gives it back.
    SniTray(TrayConfig const& config, GDBusConnection* bus)
        : m_config(config)
        , m_bus(bus)
        , m_tooltip(config.tooltip)
    {
    }

    // Also runs after a start() that stopped half way, so each handle is tested before its
    // release. The watch, the name and the object go first because GDBus holds a raw pointer to
    // this tray for the watch and the object. The bus goes last since unregistering the object
    // still needs it.
    ~SniTray() override
    {
        if (m_watch)
            g_bus_unwatch_name(m_watch);
        if (m_owner)
            g_bus_unown_name(m_owner);
        if (m_registration)
            g_dbus_connection_unregister_object(m_bus, m_registration);
        if (m_menu_root)
            g_object_unref(m_menu_root);
        if (m_menu)
            g_object_unref(m_menu);
        if (m_info)
            g_dbus_node_info_unref(m_info);
        g_object_unref(m_bus);
    }

    // The order matters: the item and its menu are exported before the name is requested and the
    // watcher told, so a host that reacts at once finds both in place. On an error the caller
    // drops the tray, and the destructor undoes the steps already taken.
    Result<void> start()
    {
        GError* error = nullptr;
        m_info = g_dbus_node_info_new_for_xml(ITEM_XML, &error);
        if (!m_info)
            return take_error(error);
        static GDBusInterfaceVTable const vtable { &SniTray::on_method, &SniTray::on_property, nullptr, {} };
        // `this` is passed as plain user data with no destroy notify, so the tray must stay at one
        // address until it is unregistered.
        m_registration = g_dbus_connection_register_object(m_bus, ITEM_PATH, m_info->interfaces[0], &vtable, this, nullptr, &error);
        if (!m_registration)
            return take_error(error);
        build_menu();

        // The process id keeps two running processes from asking for the same name: process 4242
        // gets org.kde.StatusNotifierItem-4242-1. It must be set before the watch starts, because
        // register_with_watcher sends it.
        m_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        m_owner = g_bus_own_name_on_connection(m_bus, m_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        // Register now and again whenever a watcher (re)appears.
        m_watch = g_bus_watch_name_on_connection(m_bus, WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
            [](GDBusConnection*, char const*, char const*, gpointer self) { static_cast<SniTray*>(self)->register_with_watcher(); },
            nullptr, this, nullptr);
        return {};
    }

    void set_tooltip(std::string const& text) override
    {
        if (text == m_tooltip)
            return;
        m_tooltip = text;
        // The signal carries no text. Hosts answer it by reading the ToolTip property again, so
        // m_tooltip has to hold the new text before this goes out. The null destination broadcasts
        // it to every listener.
        g_dbus_connection_emit_signal(m_bus, nullptr, ITEM_PATH, "org.kde.StatusNotifierItem", "NewToolTip", nullptr, nullptr);
    }

private:
    // Takes ownership of the error: the message is copied out before the error is freed. A null
    // error gives the general text.
    static Result<void> take_error(GError* error)
    {
        std::string text = error ? error->message : "D-Bus error";
        g_clear_error(&error);
        return fail("tray: " + text);
    }

    void register_with_watcher()
    {
        // Sent without waiting and with no reply callback, so the loop is not held up and a
        // refusal by the watcher goes unnoticed here.
        g_dbus_connection_call(m_bus, WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem",
            g_variant_new("(s)", m_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void build_menu()
    {
        m_menu = dbusmenu_server_new(MENU_PATH);
        m_menu_root = dbusmenu_menuitem_new();
        for (auto const& item : m_config.menu) {
            auto* entry = dbusmenu_menuitem_new();
            if (item.separator) {
                dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
            } else {
                dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
                dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
                // The entry keeps its own copy of the id, freed along with it, so the handler can
                // tell which item was chosen without an index into the configuration. Separators
                // get neither an id nor a handler.
                g_object_set_data_full(G_OBJECT(entry), "orven-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                    as_callback(+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                        auto* tray = static_cast<SniTray*>(self);
                        // Copied into a string first, so the id stays valid for the callback
                        // whatever happens to the entry meanwhile.
                        std::string id = static_cast<char const*>(g_object_get_data(G_OBJECT(activated), "orven-id"));
                        if (tray->m_config.on_menu)
                            tray->m_config.on_menu(id);
                    }),
                    this);
            }
            dbusmenu_menuitem_child_append(m_menu_root, entry);
            // The root took its own reference on append, so the one from creation is dropped here.
            g_object_unref(entry);
        }
        dbusmenu_server_set_root(m_menu, m_menu_root);
    }

    // Builds the icon list in the form the protocol asks for. An image whose byte count is not
    // width * height * 4 is left out, and the result is then an empty list of the right type, not
    // an error. A 24 by 24 icon needs 2304 bytes.
    GVariant* pixmaps() const
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        auto const& icon = m_config.icon;
        if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
            // ARGB32 in network byte order.
            std::vector<guchar> argb(icon.rgba.size());
            for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
                // Alpha moves from last to first and the colours shift up by one: the RGBA bytes
                // 10 20 30 ff become ff 10 20 30. Writing single bytes makes the result the same
                // on any host byte order.
                argb[i] = icon.rgba[i + 3];
                argb[i + 1] = icon.rgba[i];
                argb[i + 2] = icon.rgba[i + 1];
                argb[i + 3] = icon.rgba[i + 2];
            }
            // GLib copies the bytes into the variant, so the local vector may go away afterwards.
            auto* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
        }
        return g_variant_builder_end(&list);
    }

    static GVariant* on_property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError**, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        std::string_view property(name);
        if (property == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (property == "Id")
            return g_variant_new_string(tray->m_config.id.c_str());
        if (property == "Title")
            return g_variant_new_string("ORVEN");
        if (property == "Status")
            return g_variant_new_string("Active");
        if (property == "WindowId")
            return g_variant_new_int32(0);
        if (property == "IconPixmap")
            return tray->pixmaps();
        // An empty array has no children to take a type from, so the element type must be given.
        if (property == "AttentionIconPixmap" || property == "OverlayIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (property == "IconName" || property == "AttentionIconName" || property == "OverlayIconName")
            return g_variant_new_string("");
        if (property == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                tray->m_tooltip.c_str(), "");
        // True asks the host to show the menu on a left click in place of calling Activate, so
        // on_event may then see no left clicks.
        if (property == "ItemIsMenu")
            return g_variant_new_boolean(tray->m_config.menu_on_left_click);
        if (property == "Menu")
            return g_variant_new_object_path(MENU_PATH);
        // Not reached for the properties in ITEM_XML, since each has a branch above and GDBus
        // turns away other names itself.
        return nullptr;
    }

    static void on_method(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant*,
        GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        std::string_view name(method);
        // Answered before any handler runs, so the host does not wait on the application's work.
        // The reply also uses up the invocation, which must not be touched after this. ContextMenu
        // and Scroll get this empty reply too, but raise no event.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (!tray->m_config.on_event)
            return;
        // A host calls Activate on a left click once the button is up.
        if (name == "Activate")
            tray->m_config.on_event(TrayEvent { TrayEventKind::click, MouseButton::left, true });
        else if (name == "SecondaryActivate")
            tray->m_config.on_event(TrayEvent { TrayEventKind::click, MouseButton::middle, true });
    }

    TrayConfig m_config;
    GDBusConnection* m_bus;
    std::string m_tooltip;
    std::string m_name;
    GDBusNodeInfo* m_info = nullptr;
    guint m_registration = 0;
    guint m_owner = 0;
    guint m_watch = 0;
    DbusmenuServer* m_menu = nullptr;
    DbusmenuMenuitem* m_menu_root = nullptr;
};

}

bool has_status_notifier_watcher()
{
    auto* bus = session_bus();
    if (!bus)
        return false;
    // Blocks the caller for at most 1000 ms. A timeout or any other failure gives no reply and
    // counts as no watcher.
    auto* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", WATCHER), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    // Must be a gboolean, not a bool: g_variant_get writes a whole int through the pointer.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

Result<std::unique_ptr<TrayBackend>> make_sni_tray(TrayConfig const& config)
{
    auto* bus = session_bus();
    if (!bus)
        return fail("tray: no session bus");
    auto tray = std::make_unique<SniTray>(config, bus);
    // When start() fails, the unique_ptr destroys the tray, which also releases the bus reference
    // it took over.
    if (auto started = tray->start(); !started)
        return tl::unexpected(started.error());
    return std::unique_ptr<TrayBackend>(std::move(tray));
}

}
