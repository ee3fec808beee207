#pragma once
// The page side of a call: its arguments as read from the page's value, and its answer, sent back
// through the script message reply on the main thread.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/invoke_handler.hpp"

namespace vtq::shell {

class Shell;

// What a call may carry: nested values to this depth, at most this many values in all, and
// arrays of at most this length; past these the call is refused with kArgsTooLarge.
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxArgNodes = 10'000;
inline constexpr std::size_t kMaxArrayLength = 10'000;
inline constexpr std::string_view kArgsTooLarge = "invalid call: arguments too large";

struct PageCall {
    std::string name;  // "cmd"
    std::string key;   // the bridge key the call carries
};

// The command's name and key, read before anything else of the call: the key is checked before
// the arguments are read.
std::expected<PageCall, std::string> read_call_head(JSCValue* call);

// The top-level members of the call's "args" object, within the limits above.
std::expected<commands::CommandArgs, std::string> read_command_args(JSCValue* call);

// A responder that answers the page once: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// Safe to call from any thread; the answer is handed to the webview on the main thread.
commands::Responder page_responder(Shell& shell, JSCValue* call, WebKitScriptMessageReply* reply);

}  // namespace vtq::shell
