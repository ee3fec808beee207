#pragma once
// The page side of a call: its arguments as read from the page's value, and its answer, sent back
// through the script message reply on the main thread.
#include <webkit2/webkit2.h>

#include "commands/command_args.hpp"
#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class Shell;

// Reads a JavaScript value into an argument value (nested values to a bounded depth).
commands::ArgValue read_arg_value(JSCValue* value, int depth = 0);

// The top-level members of the call's argument object.
commands::CommandArgs read_command_args(JSCValue* args);

// A responder that answers the page once: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Safe to call from any thread; the answer is handed to the webview on the main thread.
commands::Responder page_responder(Shell& shell, JSCValue* call, WebKitScriptMessageReply* reply);

}  // namespace vtq::shell
