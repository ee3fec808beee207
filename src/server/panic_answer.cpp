#include "server/panic_answer.hpp"

#include "lib/error_reporting.hpp"
#include "lib/panic.hpp"
#include "server/json_text.hpp"

namespace vtq::server {

Answer handle_server_panic(std::string panic_text) {
    std::string backtrace = capture_backtrace();
    report_server_panic(backtrace, panic_text);
    JsonObject body;
    body.set("HttpStatusCode", std::int64_t{500});
    body.set("Message", std::move(panic_text));
    body.set("StackTrace", std::move(backtrace));
    return json_answer(body.to_string(), 500);
}

}  // namespace vtq::server
