#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support.hpp"
#include "lib/log_service.hpp"

namespace {

using vtq::test::read_file;
using vtq::tray::tray_icon_event;
using vtq::tray::tray_menu_event;
using vtq::tray::TrayIconEvent;

// The window operations, recorded.
struct FakeShell : vtq::tray::TrayShell {
    bool window = true;
    std::expected<bool, std::string> visible = true;
    std::expected<std::filesystem::path, std::string> logs = std::filesystem::path("/data/logs");
    std::string file_manager_error;  // non-empty: the file manager cannot be started
    std::vector<std::string> calls;

    bool has_main_window() override { return window; }
    std::expected<bool, std::string> main_window_visible() override { return visible; }
    void show_main_window() override {
        calls.push_back("show");
        visible = true;
    }
    void hide_main_window() override {
        calls.push_back("hide");
        visible = false;
    }
    void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
    std::expected<std::filesystem::path, std::string> log_dir() override { return logs; }
    void show_in_file_manager(const std::filesystem::path& file,
                              std::function<void(std::string)> on_failure) override {
        calls.push_back("file manager " + file.string());
        if (!file_manager_error.empty()) on_failure(file_manager_error);
    }
};

}  // namespace

TEST(TrayMenu, HasThreeItemsInOrder) {
    ASSERT_EQ(vtq::tray::kTrayMenu.size(), 3u);
    EXPECT_EQ(vtq::tray::kTrayMenu[0].id, "open_logs");
    EXPECT_EQ(vtq::tray::kTrayMenu[0].text, "Ouvrir Logs");
    EXPECT_EQ(vtq::tray::kTrayMenu[1].id, "reduce");
    EXPECT_EQ(vtq::tray::kTrayMenu[1].text, "Réduire");
    EXPECT_EQ(vtq::tray::kTrayMenu[2].id, "quit");
    EXPECT_EQ(vtq::tray::kTrayMenu[2].text, "Quitter");
}

TEST(TrayMenu, ItemsActByExactId) {
    struct Case {
        const char* id;
        bool window;
        std::expected<bool, std::string> visible;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"quit", true, true, {"exit 0"}},
        {"quit", true, false, {"exit 0"}},
        {"quit", false, true, {"exit 0"}},
        {"reduce", true, true, {"hide"}},
        {"reduce", true, false, {"show"}},
        {"reduce", true, std::unexpected(std::string("no answer")), {"show"}},
        {"reduce", false, true, {}},
        {"open_logs", true, true, {"file manager /data/logs/app.log"}},
        {"open_logs", false, true, {}},
        {"Quit", true, true, {}},
        {"quit ", true, true, {}},
        {"toggle_devtools", true, true, {}},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        shell.window = c.window;
        shell.visible = c.visible;
        tray_menu_event(shell, c.id);
        EXPECT_EQ(shell.calls, c.calls) << c.id;
    }
}

TEST(TrayMenu, ReduceTwiceHidesThenShows) {
    FakeShell shell;
    tray_menu_event(shell, "reduce");
    tray_menu_event(shell, "reduce");
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"hide", "show"}));
}

TEST(TrayMenu, OpenLogsFailuresAreLoggedOnly) {
    vtq::test::TempDir dir;
    ASSERT_TRUE(vtq::log::init_log_service(dir.path()));
    FakeShell no_folder;
    no_folder.logs = std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
    tray_menu_event(no_folder, "open_logs");
    EXPECT_TRUE(no_folder.calls.empty());

    FakeShell no_program;
    no_program.file_manager_error = "Failed to execute child process \"xdg-open\"";
    tray_menu_event(no_program, "open_logs");

    std::string log = read_file(dir.path() / "app.log");
    EXPECT_NE(log.find("[app_lib][ERROR] Erreur lors de l'ouverture des logs : neither "
                       "XDG_DATA_HOME nor HOME is set\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[app_lib][ERROR] Erreur lors de l'ouverture des logs : Failed to execute "
                       "child process \"xdg-open\"\n"),
              std::string::npos)
        << log;
}

TEST(TrayIcon, ClickShowsTheWindowOtherEventsDoNothing) {
    struct Case {
        TrayIconEvent event;
        bool window;
        std::vector<std::string> calls;
    };
    for (const Case& c :
         {Case{TrayIconEvent::Click, true, {"show"}}, Case{TrayIconEvent::Click, false, {}},
          Case{TrayIconEvent::DoubleClick, true, {}}, Case{TrayIconEvent::Enter, true, {}},
          Case{TrayIconEvent::Move, true, {}}, Case{TrayIconEvent::Leave, true, {}}}) {
        FakeShell shell;
        shell.window = c.window;
        tray_icon_event(shell, c.event);
        EXPECT_EQ(shell.calls, c.calls);
    }
}
