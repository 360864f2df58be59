// The tray as an XEmbed icon (GtkStatusIcon), for desktops without a StatusNotifierWatcher.
#include "shell/tray_backend.h"
#include "shell/gobject_ref.h"

#include <gtk/gtk.h>

namespace shell {

namespace {

// GtkStatusIcon is deprecated in GTK 3 but is the only XEmbed tray icon GTK has; the
// warnings are silenced here alone. Remove with this file once XEmbed trays are gone.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class XembedTray final : public TrayBackend {
public:
    explicit XembedTray(TrayConfig const& config)
        : m_config(config)
    {
    }

    ~XembedTray() override
    {
        if (m_menu)
            gtk_widget_destroy(m_menu);
        if (m_icon)
            g_object_unref(m_icon);
    }

    Result<void> start()
    {
        auto const& icon = m_config.icon;
        // Unlike the D-Bus tray, which then offers an empty icon list, this one refuses to start
        // without a full image. A 16 by 16 icon must have exactly 1024 bytes.
        if (icon.width <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
            return fail("tray: the icon has no image");
        auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        // GdkPixbuf takes RGBA order as it is, so no reordering is needed; rows are packed, hence
        // the stride of width * 4.
        auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
        g_bytes_unref(bytes);
        m_icon = gtk_status_icon_new_from_pixbuf(pixbuf);
        g_object_unref(pixbuf);
        if (!m_icon)
            return fail("tray: the icon cannot be made");
        gtk_status_icon_set_title(m_icon, "ORVEN");
        gtk_status_icon_set_name(m_icon, "ORVEN");
        gtk_status_icon_set_tooltip_text(m_icon, m_config.tooltip.c_str());

        m_menu = gtk_menu_new();
        g_object_ref_sink(m_menu);
        for (auto const& item : m_config.menu) {
            GtkWidget* entry = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
            if (!item.separator) {
                g_object_set_data_full(G_OBJECT(entry), "orven-id", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(entry, "activate", as_callback(+[](GtkMenuItem* activated, gpointer self) {
                    auto* tray = static_cast<XembedTray*>(self);
                    std::string id = static_cast<char const*>(g_object_get_data(G_OBJECT(activated), "orven-id"));
                    if (tray->m_config.on_menu)
                        tray->m_config.on_menu(id);
                }),
                    this);
            }
            // The menu takes over the new entry's floating reference, so there is no unref here,
            // unlike with the dbusmenu entries.
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
        }
        // GTK widgets start hidden; without this the menu would open with no visible entries.
        gtk_widget_show_all(m_menu);

        // Press and release share one handler, which tells them apart by the event type.
        g_signal_connect(m_icon, "button-press-event", G_CALLBACK(&XembedTray::on_button), this);
        g_signal_connect(m_icon, "button-release-event", G_CALLBACK(&XembedTray::on_button), this);
        g_signal_connect(m_icon, "popup-menu", as_callback(+[](GtkStatusIcon*, guint, guint, gpointer self) {
            auto* tray = static_cast<XembedTray*>(self);
            // With a null event GTK uses the one being handled to place the menu.
            gtk_menu_popup_at_pointer(GTK_MENU(tray->m_menu), nullptr);
        }),
            this);
        gtk_status_icon_set_visible(m_icon, TRUE);
        return {};
    }

    // Needs the icon made by start(); make_xembed_tray hands out a tray only once that has
    // succeeded.
    void set_tooltip(std::string const& text) override { gtk_status_icon_set_tooltip_text(m_icon, text.c_str()); }

private:
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self)
    {
        auto* tray = static_cast<XembedTray*>(self);
        if (!tray->m_config.on_event)
            return FALSE;
        // Button 1 is left and 3 is right; any other number, such as 2 or 8, is reported as
        // middle.
        auto button = event->button == 1 ? MouseButton::left : event->button == 3 ? MouseButton::right : MouseButton::middle;
        // GDK sends the ordinary presses as well, so a double click arrives as click down, click
        // up, click down, double_click, click up. A receiver must expect the single clicks around
        // it.
        if (event->type == GDK_2BUTTON_PRESS)
            tray->m_config.on_event(TrayEvent { TrayEventKind::double_click, button, false });
        else if (event->type == GDK_BUTTON_PRESS)
            tray->m_config.on_event(TrayEvent { TrayEventKind::click, button, false });
        else if (event->type == GDK_BUTTON_RELEASE)
            tray->m_config.on_event(TrayEvent { TrayEventKind::click, button, true });
        // FALSE lets GTK carry on with its own handling, which raises popup-menu on a right press.
        // Returning TRUE would keep the menu from opening.
        return FALSE;
    }

    TrayConfig m_config;
    GtkStatusIcon* m_icon = nullptr;
    GtkWidget* m_menu = nullptr;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}

Result<std::unique_ptr<TrayBackend>> make_xembed_tray(TrayConfig const& config)
{
    auto tray = std::make_unique<XembedTray>(config);
    // start() connects signals with the tray's raw address; moving the unique_ptr below leaves
    // that address unchanged.
    if (auto started = tray->start(); !started)
        return tl::unexpected(started.error());
    return std::unique_ptr<TrayBackend>(std::move(tray));
}

}
