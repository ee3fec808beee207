#pragma once
// The answer to a handler that panicked: 500 with the panic text and a backtrace of the catcher.
#include <string>

#include "server/http_types.hpp"

namespace vtq::server {

inline constexpr std::string_view kUnknownPanicText = "Unknown panic";

// Reports the panic (report_server_panic) and builds
// {"HttpStatusCode":500,"Message":text,"StackTrace":backtrace}.
Answer handle_server_panic(std::string panic_text);

}  // namespace vtq::server
