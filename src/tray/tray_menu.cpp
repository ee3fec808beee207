/*
 * Turns tray menu choices and icon clicks into calls on TrayShell. Quitting works without a main
 * window; the other actions do nothing when there is none.
 */
#include "tray/tray_menu.hpp"

#include "lib/log_service.hpp"

namespace vtq::tray {

namespace {

void log_open_failure(const std::string& message) {
    log::app_lib()->error("Erreur lors de l'ouverture des logs : {}", message);
}

}  // namespace

void tray_menu_event(TrayShell& shell, std::string_view id) {
    if (id == "quit") {
        shell.exit(0);
    } else if (id == "reduce") {
        if (!shell.has_main_window()) return;
        auto visible = shell.main_window_visible();
        // Only a window known to be visible is hidden; a hidden one, or one whose state could not
        // be read, is shown.
        if (visible && *visible) {
            shell.hide_main_window();
        } else {
            shell.show_main_window();
        }
    } else if (id == "open_logs") {
        if (!shell.has_main_window()) return;
        auto dir = shell.log_dir();
        if (!dir) return log_open_failure(dir.error());
        // log_open_failure is passed on because a failure to start may come after this handler has
        // returned.
        shell.show_in_file_manager(*dir / "app.log", log_open_failure);
    }
}

void tray_icon_event(TrayShell& shell, TrayIconEvent event) {
    if (event != TrayIconEvent::Click) return;
    if (shell.has_main_window()) shell.show_main_window();
}

}  // namespace vtq::tray
