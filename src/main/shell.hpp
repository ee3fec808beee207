#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the application's windows with their webviews, the
// GUI event loop on the main thread, work posted to that loop from any thread, events to pages,
// exit and restart.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/download_updates_command.hpp"
#include "commands/invoke_handler.hpp"
#include "context/app_context.hpp"
#include "lib/app_handle.hpp"
#include "tray/tray_menu.hpp"

namespace vtq::shell {

class Shell;
class WebWindow;
class TrayIcon;
class Printer;

using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;
using InvokeHandler = std::function<void(std::string_view name, const commands::CommandArgs& args,
                                         commands::Responder respond)>;

class Shell {
  public:
    // `local_api_token`: the secret the local API requires, handed to the pages.
    Shell(AppHandle handle, std::vector<std::string> argv, std::string local_api_token);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void on_setup(SetupHook hook) { setup_ = std::move(hook); }
    void on_invoke(InvokeHandler handler) { invoke_ = std::move(handler); }

    // Builds the windows of the configuration, calls the setup hook once the loop is ready, and
    // runs the loop until the application ends. Answers the exit code.
    int run(context::AppContext context);

    const context::AppContext& context() const { return *context_; }
    const AppHandle& app_handle() const { return handle_; }
    const std::string& local_api_token() const { return local_api_token_; }
    WebWindow* window(std::string_view label);
    std::vector<WebWindow*> windows();

    // Runs `task` on the main thread, in the order of posting.
    void post(std::function<void()> task);
    // Runs `task` on a thread of its own, not waited for.
    void spawn(std::function<void()> task);
    // Sends an event to the listeners of every page (or of the pages of one window); any thread.
    void emit(std::string_view event, std::string payload,
              std::optional<std::string> target_label = std::nullopt);
    // Ends the event loop with this code; any thread.
    void exit(int code);
    // Ends the program and starts the same executable again; any thread.
    void restart();

    void invoke(std::string_view name, const commands::CommandArgs& args,
                commands::Responder respond);

    // Where the page reaches the local API: the literal address the back end has bound
    // ("http://127.0.0.1:<port>"), or empty once its start has failed. Any thread; told once.
    void local_api_decided(std::string origin);
    // The start-up task failed: from now on the page gets no address and no token. A page that
    // was already given them (the start failed after the bind) is loaded again, so that it
    // forgets them rather than send the secret to whoever binds the port next. Any thread.
    void local_api_withdrawn();
    // Main thread: `then` runs with that address once the start-up task has decided (at once when
    // it has), so that nothing of the local API reaches a page before its port is ours.
    void when_local_api_decided(std::function<void(const std::string& origin)> then);
    // The page's own command: the address and the token as {"url","token"}, or the refusal when
    // the back end did not start.
    void answer_local_api(commands::Responder respond);

    // The page's own command: prints the window "main"'s page on the workstation's printer and
    // answers how the print ended (see printing.hpp). Any thread.
    void print_page(bool choose, commands::Responder respond);
    // Whether a printer is chosen; the page gave up on the print that runs (see Printer).
    void print_state(commands::Responder respond);
    void print_release(commands::Responder respond);

    commands::UpdateHost& update_host();
    tray::TrayShell& tray_shell();
    void keep_tray(std::unique_ptr<TrayIcon> tray);

    void window_closed(WebWindow* window);

  private:
    class Host;
    class TrayOps;
    void restart_now();

    AppHandle handle_;
    std::vector<std::string> argv_;
    std::string local_api_token_;
    std::optional<context::AppContext> context_;
    SetupHook setup_;
    InvokeHandler invoke_;
    WebKitWebContext* web_context_ = nullptr;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<TrayOps> tray_ops_;
    std::unique_ptr<Printer> printer_;
    int exit_code_ = 0;
    bool ending_ = false;
    // The local API's address as the start-up task decided it (main thread only).
    std::optional<std::string> local_api_origin_;
    std::vector<std::function<void(const std::string&)>> local_api_waiters_;
};

// Main-thread callbacks run through this: a panic there ends the process with code 101, as an
// uncaught panic on the main thread does.
void on_main_thread(const std::function<void()>& body) noexcept;

// Whether the shell prints its page diagnostics (title and load lines) on standard output.
bool diagnostics_enabled();

}  // namespace vtq::shell
