#pragma once
// The tray icon (ayatana-appindicator) with its menu: "Ouvrir Logs", "Réduire", "Quitter".
#include <gtk/gtk.h>

#include <expected>
#include <memory>
#include <string>

namespace vtq::shell {

class Shell;

class TrayIcon {
  public:
    // Creates the menu and the icon (the default window icon) and registers them.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> build(Shell& shell);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    TrayIcon() = default;
    static void on_item(GtkMenuItem* item, gpointer shell);
    static void on_menu_shown(GtkWidget*, gpointer shell);
    GtkWidget* menu_ = nullptr;
    GObject* indicator_ = nullptr;
};

}  // namespace vtq::shell
