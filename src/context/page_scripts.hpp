#pragma once
// The scripts that the shell puts into every page of its windows, at document start, in order:
// the page interface (global object `__VTQ__`), then the dialog, log and process groups, then the
// dialog service's replacement of alert and confirm.
#include <array>
#include <string>
#include <string_view>

namespace vtq::context {

// The four global page scripts in injection order.
const std::array<std::string_view, 4>& global_page_scripts();

// The dialog service's script: alert shows the shell's message dialog, confirm answers a promise.
std::string_view dialog_service_script();

// The document's secret, injected first into the top frame of local pages only: the bridge key
// that every call must carry (new for each document). The page interface takes it into its
// closure and removes the global before any page script runs. The local API's token is not among
// the scripts: the page asks for it through `__VTQ__.localApi.take()`, once per document.
std::string bridge_secrets_script(std::string_view bridge_key);

// Names the calling window and webview to the page interface; injected before the scripts above.
std::string window_metadata_script(std::string_view window_label, std::string_view webview_label);

// Run once in the window "main" by the setup hook: the target environment of the page.
inline constexpr std::string_view kTargetEnvironmentScript =
    "window.VTQ_TARGET_ENVIRONMENT = \"prod\";";

}  // namespace vtq::context
