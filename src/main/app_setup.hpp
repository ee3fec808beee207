#pragma once
// The setup hook: runs once on the main thread when the loop is ready and the window "main" exists.
#include <expected>
#include <string>

namespace vtq::shell {

class Shell;

// Names the target environment in the page, spawns the back end's start-up task, builds the tray.
std::expected<void, std::string> app_setup(Shell& shell);

}  // namespace vtq::shell
