#pragma once
// The page side of a call: its answer, sent back through the script message reply on the main
// thread.
#include <webkit2/webkit2.h>

#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class Shell;

// A responder that answers the page once: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Safe to call from any thread; the answer is handed to the webview on the main thread.
//
// The answer goes back as the reply's message text, which WebKit hands to the page as the
// message of the call's rejection, and the page interface parses it. No engine value goes back:
// WebKit shares one engine context among its script messages, drops it after a few idle seconds
// and makes another at the next message, while an answer may come much later (a print dialog
// waits for the cashier); a value made in any context but WebKit's current one corrupts the
// engine's string table once its context goes. Nothing of the call's engine objects is kept.
commands::Responder page_responder(Shell& shell, WebKitScriptMessageReply* reply);

}  // namespace vtq::shell
