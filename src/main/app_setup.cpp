#include "main/app_setup.hpp"

#include "context/configuration.hpp"
#include "context/page_scripts.hpp"
#include "lib/panic.hpp"
#include "local_api/local_server.hpp"
#include "main/shell.hpp"
#include "main/tray_icon.hpp"
#include "main/web_window.hpp"

namespace vtq::shell {

std::string page_local_api_origin(std::string_view bound_url) {
    // A back end bound to every interface is reached on loopback.
    constexpr std::string_view kAny = "http://0.0.0.0:";
    if (bound_url.starts_with(kAny)) {
        return "http://127.0.0.1:" + std::string(bound_url.substr(kAny.size()));
    }
    return std::string(bound_url);
}

std::expected<void, std::string> app_setup(Shell& shell) {
    WebWindow* main = shell.window(context::kMainWindowLabel);
    if (main == nullptr) vtq::panic("a required value is absent: the window \"main\"");

    if (auto ran = main->eval(std::string(context::kTargetEnvironmentScript)); !ran) {
        return std::unexpected(ran.error());
    }

    // The back end starts beside the window; a failed start ends only this task (its panic has
    // been logged and reported), and the window stays without its local API. The page is told
    // the bound address only, and as soon as the port is bound: it shows its loading card while
    // the database is upgraded, its requests waiting in the listen queue meanwhile. A start that
    // fails after the bind closes the port, and those requests fail; the address and the token
    // are withdrawn and the page loaded again, so that it shows the failure and keeps neither.
    shell.spawn([&shell, handle = shell.app_handle(), token = shell.local_api_token()] {
        try {
            vtq::start_local_server(handle, token, {}, [&shell](const std::string& url) {
                shell.local_api_decided(page_local_api_origin(url));
            });
        } catch (...) {
            shell.local_api_withdrawn();
            throw;
        }
    });

    auto tray = TrayIcon::build(shell);
    if (!tray) return std::unexpected(tray.error());
    shell.keep_tray(std::move(*tray));
    return {};
}

}  // namespace vtq::shell
