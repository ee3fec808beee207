/*
 * Puts the application's icon in the desktop tray and turns its menu into events for the shell.
 * Building goes from the menu entries, through the window icon written as a PNG under the data
 * folder, to an indicator that finds this image by name; a failure to write the image or create
 * the indicator is returned as text, and what was made so far is released. Afterwards control
 * comes in through two GTK signals that carry the shell itself, so the shell must outlive the
 * menu.
 */
#include "main/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <system_error>

#include "context/configuration.hpp"
#include "context/window_icon.hpp"
#include "lib/panic.hpp"
#include "main/shell.hpp"
#include "tray/tray_menu.hpp"

namespace vtq::shell {

namespace {

// Serves both as the PNG's file stem and as the name the indicator looks up, so the two must stay
// the same.
constexpr const char* kIconName = "verdal-tessan-workspace-app-tray";

// The indicator takes its image from an icon folder: the default window icon, written as PNG.
std::expected<std::filesystem::path, std::string> write_icon(const AppHandle& app) {
    if (!app.data_dir) return std::unexpected(app.data_dir.error());
    std::filesystem::path dir = *app.data_dir / "tray";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    const auto& icon = context::default_window_icon();
    // The pixbuf borrows the icon's pixels without copying them, so they must outlive it. Rows
    // have no padding, hence a stride of four bytes times the width.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, context::WindowIcon::kWidth,
        context::WindowIcon::kHeight, context::WindowIcon::kWidth * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return std::unexpected(std::string("cannot make the tray image"));
    GError* error = nullptr;
    std::string file = (dir / (std::string(kIconName) + ".png")).string();
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected(message);
    }
    return dir;
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::build(Shell& shell) {
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->menu_ = gtk_menu_new();
    // This reference is the tray's own; the destructor drops it, also when a later step here
    // returns an error.
    g_object_ref_sink(tray->menu_);
    for (const auto& item : tray::kTrayMenu) {
        std::string text(item.text);
        GtkWidget* entry = gtk_menu_item_new_with_label(text.c_str());
        // The id is copied because the temporary string dies with this statement; g_free releases
        // the copy together with the entry.
        g_object_set_data_full(G_OBJECT(entry), "vtq-id", g_strdup(std::string(item.id).c_str()),
                               g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_item), &shell);
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), entry);
    }
    gtk_widget_show_all(tray->menu_);
    // Any click on the icon opens the menu; that opening is the icon's click.
    g_signal_connect(tray->menu_, "show", G_CALLBACK(on_menu_shown), &shell);

    // Checked before write_icon, whose pixbuf would read kHeight rows from an empty buffer.
    if (context::default_window_icon().rgba.empty()) vtq::panic("no default window icon");
    auto icon_dir = write_icon(shell.app_handle());
    if (!icon_dir) return std::unexpected(icon_dir.error());
    std::string id(context::kProductName);
    AppIndicator* indicator = app_indicator_new_with_path(
        id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir->c_str());
    if (indicator == nullptr) return std::unexpected(std::string("cannot create the tray icon"));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    tray->indicator_ = G_OBJECT(indicator);
    return tray;
}

TrayIcon::~TrayIcon() {
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (menu_ != nullptr) g_object_unref(menu_);
}

void TrayIcon::on_item(GtkMenuItem* item, gpointer shell) {
    on_main_thread([&] {
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vtq-id"));
        tray::tray_menu_event(static_cast<Shell*>(shell)->tray_shell(), id != nullptr ? id : "");
    });
}

void TrayIcon::on_menu_shown(GtkWidget*, gpointer shell) {
    on_main_thread([&] {
        tray::tray_icon_event(static_cast<Shell*>(shell)->tray_shell(), tray::TrayIconEvent::Click);
    });
}

}  // namespace vtq::shell
