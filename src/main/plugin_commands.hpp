#pragma once
// The shell's own command groups behind the gate: app, event, window, webview, path, process and
// dialog. Groups this shell has no part for (menu, tray, image, resources) answer a clear error.
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class Shell;
class WebWindow;

void run_plugin_command(Shell& shell, WebWindow& caller, std::string_view group,
                        std::string_view command, const commands::CommandArgs& args,
                        commands::Responder respond);

}  // namespace vtq::shell
