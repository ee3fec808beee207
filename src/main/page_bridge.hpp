#pragma once
// The page side of a call: its answer, sent back through the script message reply on the main
// thread.
#include <webkit2/webkit2.h>

#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class Shell;

// A responder that answers the page once: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Safe to call from any thread; the answer is handed to the webview on the main thread.
commands::Responder page_responder(Shell& shell, JSCValue* call, WebKitScriptMessageReply* reply);

}  // namespace vtq::shell
