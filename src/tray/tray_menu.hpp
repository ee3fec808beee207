#pragma once
// The tray's menu and what its items and the icon do, over the few window operations they need.
#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vtq::tray {

struct TrayMenuItem {
    std::string_view id;
    std::string_view text;
};

inline constexpr std::array<TrayMenuItem, 3> kTrayMenu = {{
    {"open_logs", "Ouvrir Logs"},
    {"reduce", "Réduire"},
    {"quit", "Quitter"},
}};

// What the handlers ask of the desktop shell.
class TrayShell {
  public:
    virtual ~TrayShell() = default;
    virtual bool has_main_window() = 0;
    virtual std::expected<bool, std::string> main_window_visible() = 0;
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    virtual void exit(int code) = 0;
    virtual std::expected<std::filesystem::path, std::string> log_dir() = 0;
    // Shows the file in the desktop's file manager without waiting; `on_failure` receives the
    // error's message when nothing could be started.
    virtual void show_in_file_manager(const std::filesystem::path& file,
                                      std::function<void(std::string)> on_failure) = 0;
};

// Acts on a menu item by its id, compared exactly; any other id is ignored.
void tray_menu_event(TrayShell& shell, std::string_view id);

enum class TrayIconEvent { Click, DoubleClick, Enter, Move, Leave };

// A click on the icon brings the window back; other icon events do nothing.
void tray_icon_event(TrayShell& shell, TrayIconEvent event);

}  // namespace vtq::tray
