#include "main/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "commands/download_updates_command.hpp"
#include "commands/installer_process.hpp"
#include "commands/invoke_handler.hpp"
#include "commands/secret_key_store.hpp"
#include "commands/serial_tasks.hpp"
#include "context/app_context.hpp"
#include "helpers/updater_manager.hpp"
#include "lib/app_handle.hpp"
#include "lib/console_text.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "local_api/local_server.hpp"
#include "main/app_setup.hpp"
#include "main/glib_log.hpp"
#include "main/shell.hpp"
#include "server/server_settings.hpp"

namespace vtq::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// A panic or exception that nothing caught: the hook runs (unless it already has), then the
// process ends with code 101.
[[noreturn]] void on_terminate() {
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const vtq::Panic&) {
        } catch (const std::exception& e) {
            vtq::panic_hook(e.what(), true, "<unknown>");
        } catch (...) {
            vtq::panic_hook("", false, "<unknown>");
        }
    }
    std::fflush(nullptr);
    ::_exit(101);
}

struct ContextBuild {
    std::optional<context::AppContext> result;
    bool panicked = false;
};

void* build_context(void* data) {
    auto* build = static_cast<ContextBuild*>(data);
    try {
        build->result = context::app_context();
    } catch (...) {
        build->panicked = true;
    }
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, as its tables are large.
context::AppContext app_context_on_its_thread() {
    ContextBuild build;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context, &build);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        vtq::panic("failed to spawn the thread with an 8 MiB stack that builds the context");
    pthread_join(thread, nullptr);
    if (build.panicked || !build.result) {
        std::fputs("the generated application context panicked during its creation\n", stderr);
        std::fflush(nullptr);
        ::_exit(101);
    }
    return std::move(*build.result);
}

}  // namespace

int run(int argc, char** argv) {
    // 1. Every panic goes through the program's hook; nothing uncaught escapes it.
    std::set_terminate(on_terminate);

    // Where the program is installed, read before any update can replace it.
    (void)commands::installed_program_path();
    // A mistyped updater setting stops the start, as the server's settings do.
    if (auto transfers = commands::UpdateTransferSettings::from_environment(); !transfers) {
        vtq::refuse_setting(transfers.error());
    }

    // 2. The shell, for the application's data folder.
    AppHandle handle = AppHandle::from_environment();
    // The data folder is the owner's alone before the log, the webview or the database use it.
    if (handle.data_dir) vtq::secure_data_folder(handle);
    std::vector<std::string> args(argv, argv + argc);
    // One secret for the local API, made now so that the window's scripts can carry it to the
    // page and the back end started by the setup hook requires it.
    Shell shell(handle, std::move(args), server::resolve_local_token());

    // 3. The updater state; the first channel's receiver lives as long as the application.
    auto [sender, receiver] = helpers::updater_manager::cancel_channel(false);
    helpers::updater_manager::UpdaterManager manager(std::move(sender));

    // 4-5. The dialog and process groups are parts of the shell itself.
    // 6. The log service: one file, app.log, in the log folder.
    auto log_dir = handle.log_dir();
    if (!log_dir) vtq::panic("error while running application: " + log_dir.error());
    if (!log::init_log_service(*log_dir)) {
        vtq::panic("error while running application: cannot open " +
                   (*log_dir / "app.log").string());
    }

    // 7-8. The setup hook and the command table.
    shell.on_setup(app_setup);
    // The sessions' signing keys, kept in the desktop's Secret Service for this data folder where
    // one answers, in this process's memory otherwise. The store is reached on the keys' own
    // thread, the keys it holds taken in before the page's first key command.
    commands::SessionKeys session_keys(
        handle.data_dir ? commands::secret_key_store(*handle.data_dir) : nullptr);
    commands::SerialTasks key_tasks;
    key_tasks.post([&session_keys] {
        if (auto why = session_keys.load()) {
            log::app_lib()->warn("session keys kept in memory only, lost at a restart: {}",
                                 escape_control(*why));
        }
    });
    commands::InvokeEnv env{
        shell.update_host(), manager,
        [&shell](std::function<void()> task) { shell.spawn(std::move(task)); },
        [&shell](commands::Responder respond) { shell.answer_local_api(std::move(respond)); },
        session_keys,
        [&key_tasks](std::function<void()> task) { key_tasks.post(std::move(task)); },
        [&shell](bool choose, commands::Responder respond) {
            shell.print_page(choose, std::move(respond));
        },
        [&shell](commands::Responder respond) { shell.print_state(std::move(respond)); },
        [&shell](commands::Responder respond) { shell.print_release(std::move(respond)); }};
    shell.on_invoke([&env](std::string_view name, const commands::CommandArgs& call_args,
                           commands::Responder respond) {
        commands::invoke_handler(name, call_args, std::move(respond), env);
    });

    // 9-10. The context, then the event loop.
    int code = shell.run(app_context_on_its_thread());
    (void)receiver;
    return code;
}

}  // namespace vtq::shell
