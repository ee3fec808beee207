#include "main/shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "commands/installer_process.hpp"
#include "commands/print_outcome.hpp"
#include "context/command_gate.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "main/asset_scheme.hpp"
#include "main/printing.hpp"
#include "main/tray_icon.hpp"
#include "main/web_window.hpp"
#include "tray/file_manager.hpp"

namespace vtq::shell {

namespace {

gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    on_main_thread(*task);
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The share of the data folder's volume that the page's storage may take. The engine's default
// (1 GiB an origin) would last a busy shop a few months, and it leaves a write past its quota
// unanswered; the page tells the cashier long before it holds all of this (docs/running.md).
constexpr double kPageStorageShare = 0.2;

}  // namespace

void on_main_thread(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const vtq::Panic&) {
        // The hook has already logged and reported it.
        std::fflush(nullptr);
        ::_exit(101);
    } catch (const std::exception& e) {
        vtq::panic_hook(e.what(), true, "src/main/shell.cpp");
        std::fflush(nullptr);
        ::_exit(101);
    }
}

bool diagnostics_enabled() {
    static const bool on = [] {
        const char* v = std::getenv("VTQ_SHELL_DIAGNOSTICS");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// What the update command needs of the application.
class Shell::Host : public commands::UpdateHost {
  public:
    explicit Host(Shell& shell) : shell_(shell) {}
    void emit(std::string_view event, std::string payload) override {
        shell_.emit(event, std::move(payload));
    }
    void restart() override {
        shell_.restart();
        // The program ends on the main thread; this task never resumes.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }

    std::filesystem::path updates_folder() override {
        const AppHandle& app = shell_.app_handle();
        return app.data_dir ? *app.data_dir / "updates" : std::filesystem::path();
    }
    std::string running_version() override { return std::string(context::kVersion); }

  private:
    Shell& shell_;
};

// What the tray's handlers need of the windows, on the main thread.
class Shell::TrayOps : public tray::TrayShell {
  public:
    explicit TrayOps(Shell& shell) : shell_(shell) {}
    bool has_main_window() override { return main() != nullptr; }
    std::expected<bool, std::string> main_window_visible() override {
        WebWindow* w = main();
        if (w == nullptr) return std::unexpected(std::string("no window main"));
        return w->is_visible();
    }
    void show_main_window() override {
        if (WebWindow* w = main()) w->show();
    }
    void hide_main_window() override {
        if (WebWindow* w = main()) w->hide();
    }
    void exit(int code) override { shell_.exit(code); }
    std::expected<std::filesystem::path, std::string> log_dir() override {
        return shell_.app_handle().log_dir();
    }
    void show_in_file_manager(const std::filesystem::path& file,
                              std::function<void(std::string)> on_failure) override {
        tray::show_in_file_manager(file, std::move(on_failure));
    }

  private:
    WebWindow* main() { return shell_.window(context::kMainWindowLabel); }
    Shell& shell_;
};

Shell::Shell(AppHandle handle, std::vector<std::string> argv, std::string local_api_token)
    : handle_(std::move(handle)),
      argv_(std::move(argv)),
      local_api_token_(std::move(local_api_token)),
      host_(std::make_unique<Host>(*this)),
      tray_ops_(std::make_unique<TrayOps>(*this)),
      printer_(std::make_unique<Printer>(
          handle_.data_dir ? std::optional(*handle_.data_dir / "printer.ini") : std::nullopt)) {}

Shell::~Shell() = default;

int Shell::run(context::AppContext ctx) {
    context_.emplace(std::move(ctx));
    if (!gtk_init_check(nullptr, nullptr)) {
        vtq::panic("error while running application: cannot open the display");
    }
    if (!handle_.data_dir) {
        vtq::panic("error while running application: " + handle_.data_dir.error());
    }
    // The webview keeps its storage (local storage, cookies, caches) in the data folder.
    std::string data = (*handle_.data_dir / "webview").string();
    std::string cache = (*handle_.data_dir / "webview-cache").string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
        "origin-storage-ratio", kPageStorageShare, nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    register_asset_scheme(web_context_, *context_->assets, *this);

    const context::WindowConfig& main = context_->config.main_window;
    if (main.create_at_start) {
        windows_.push_back(std::make_unique<WebWindow>(*this, main, web_context_));
    }
    // The setup hook runs once the loop is ready and the window exists.
    post([this] {
        if (!setup_) return;
        auto ready = setup_(*this);
        if (!ready) vtq::panic("Failed to setup app: " + ready.error());
    });
    gtk_main();
    return exit_code_;
}

WebWindow* Shell::window(std::string_view label) {
    for (auto& w : windows_) {
        if (w->alive() && w->label() == label) return w.get();
    }
    return nullptr;
}

std::vector<WebWindow*> Shell::windows() {
    std::vector<WebWindow*> out;
    for (auto& w : windows_) {
        if (w->alive()) out.push_back(w.get());
    }
    return out;
}

void Shell::post(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                    delete_posted);
}

void Shell::spawn(std::function<void()> task) {
    std::thread([task = std::move(task)] {
        try {
            task();
        } catch (const vtq::Panic&) {
            // Only this task ends; the hook has logged and reported the panic.
        } catch (const std::exception& e) {
            vtq::panic_hook(e.what(), true, "src/main/shell.cpp");
        }
    }).detach();
}

void Shell::emit(std::string_view event, std::string payload,
                 std::optional<std::string> target_label) {
    post([this, event = std::string(event), payload = std::move(payload),
          target = std::move(target_label)] {
        // Listeners of any target hear every event; the others only those sent to their label.
        for (WebWindow* w : windows()) w->deliver(event, payload, target);
    });
}

void Shell::exit(int code) {
    post([this, code] {
        if (ending_) return;
        ending_ = true;
        exit_code_ = code;
        gtk_main_quit();
        // A dialog open (the print dialog) runs a loop of its own inside the main one, which
        // would end only once the dialog closes: it is answered as closed, so the print is told
        // cancelled and the main loop ends behind it.
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
            }
        }
        g_list_free(windows);
    });
}

void Shell::restart() {
    post([this] { restart_now(); });
}

void Shell::restart_now() {
    std::fflush(nullptr);
    // The new image must not inherit the listening socket or the database file.
    commands::close_on_exec_above_standard_streams();
    std::vector<char*> argv;
    for (auto& a : argv_) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The installed program by its path: an installer that put a new program in place of this
    // one is restarted into the new program, not the replaced file.
    const auto& program = commands::installed_program_path();
    ::execv(program.c_str(), argv.data());
    vtq::panic(std::string("Impossible de redémarrer l'application: ") + std::strerror(errno));
}

void Shell::invoke(std::string_view name, const commands::CommandArgs& args,
                   commands::Responder respond) {
    if (!invoke_)
        return respond(std::unexpected(context::command_not_found(name)));
    invoke_(name, args, std::move(respond));
}

void Shell::local_api_decided(std::string origin) {
    post([this, origin = std::move(origin)] {
        if (local_api_origin_) return;
        local_api_origin_ = origin;
        auto waiters = std::move(local_api_waiters_);
        for (auto& then : waiters) then(*local_api_origin_);
    });
}

void Shell::local_api_withdrawn() {
    post([this] {
        const bool handed = local_api_origin_ && !local_api_origin_->empty();
        local_api_origin_ = std::string();
        auto waiters = std::move(local_api_waiters_);
        for (auto& then : waiters) then(*local_api_origin_);
        if (!handed) return;
        if (WebWindow* main = window(context::kMainWindowLabel); main && main->alive()) {
            webkit_web_view_reload(main->web_view());
        }
    });
}

void Shell::when_local_api_decided(std::function<void(const std::string& origin)> then) {
    if (local_api_origin_) return then(*local_api_origin_);
    local_api_waiters_.push_back(std::move(then));
}

void Shell::answer_local_api(commands::Responder respond) {
    when_local_api_decided([this, respond = std::move(respond)](const std::string& origin) {
        if (origin.empty()) {
            return respond(std::unexpected(std::string("L'API locale n'a pas pu démarrer")));
        }
        respond("{\"url\":" + commands::json_quote(origin) +
                ",\"token\":" + commands::json_quote(local_api_token_) + "}");
    });
}

void Shell::print_page(bool choose, commands::Responder respond) {
    post([this, choose, respond = std::move(respond)]() mutable {
        WebWindow* main = window(context::kMainWindowLabel);
        if (main == nullptr || main->web_view() == nullptr) {
            return respond(commands::print_outcome_json(
                {commands::PrintEnd::Failed, {}, "la fenêtre de la caisse est fermée"}));
        }
        printer_->print(main->web_view(), main->gtk_window(), choose, std::move(respond));
    });
}

void Shell::print_state(commands::Responder respond) {
    post([this, respond = std::move(respond)]() mutable {
        respond(commands::print_state_json(printer_->chosen_printer()));
    });
}

void Shell::print_release(commands::Responder respond) {
    post([this, respond = std::move(respond)]() mutable {
        printer_->release_slot();
        respond(std::string("null"));
    });
}

commands::UpdateHost& Shell::update_host() { return *host_; }

tray::TrayShell& Shell::tray_shell() { return *tray_ops_; }

void Shell::keep_tray(std::unique_ptr<TrayIcon> tray) { tray_ = std::move(tray); }

void Shell::window_closed(WebWindow*) {
    // Closing the only window ends the application with code 0.
    if (windows().empty()) exit(0);
}

}  // namespace vtq::shell
