#include "main/app_setup.hpp"

#include "context/configuration.hpp"
#include "context/page_scripts.hpp"
#include "lib/local_server.hpp"
#include "lib/panic.hpp"
#include "main/shell.hpp"
#include "main/tray_icon.hpp"
#include "main/web_window.hpp"

namespace vtq::shell {

std::expected<void, std::string> app_setup(Shell& shell) {
    WebWindow* main = shell.window(context::kMainWindowLabel);
    if (main == nullptr) vtq::panic("a required value is absent: the window \"main\"");

    if (auto ran = main->eval(std::string(context::kTargetEnvironmentScript)); !ran) {
        return std::unexpected(ran.error());
    }

    // The back end starts beside the window; a failed start ends only this task (its panic has
    // been logged and reported), and the window stays without its local API.
    shell.spawn([handle = shell.app_handle(), token = shell.local_api_token()] {
        vtq::start_local_server(handle, token);
    });

    auto tray = TrayIcon::build(shell);
    if (!tray) return std::unexpected(tray.error());
    shell.keep_tray(std::move(*tray));
    return {};
}

}  // namespace vtq::shell
