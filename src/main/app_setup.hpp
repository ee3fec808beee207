#pragma once
// The setup hook: runs once on the main thread when the loop is ready and the window "main" exists.
#include <expected>
#include <string>
#include <string_view>

namespace vtq::shell {

class Shell;

// Names the target environment in the page, spawns the back end's start-up task, builds the tray.
std::expected<void, std::string> app_setup(Shell& shell);

// The address the page calls for a back end serving at `bound_url` ("http://<address>:<port>").
std::string page_local_api_origin(std::string_view bound_url);

}  // namespace vtq::shell
