#pragma once
// The shell's dialog group: message, ask and confirm dialogs and file choosers, modal to the
// calling window, answered when the user responds.
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class WebWindow;

void run_dialog_command(WebWindow& parent, std::string_view command,
                        const commands::CommandArgs& args, commands::Responder respond);

}  // namespace vtq::shell
