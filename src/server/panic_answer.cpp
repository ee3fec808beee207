/*
 * Turns the text of a panic into a 500 answer in JSON, reporting it on the way with a backtrace
 * taken here.
 */
#include "server/panic_answer.hpp"

#include "json/value.hpp"
#include "json/writer.hpp"
#include "lib/error_reporting.hpp"
#include "lib/panic.hpp"
#include "lib/utf8.hpp"

namespace vtq::server {

Answer handle_server_panic(std::string panic_text) {
    std::string backtrace = capture_backtrace();
    report_server_panic(backtrace, panic_text);
    // The report comes first because both strings are moved from below. They are made valid UTF-8
    // before they enter the JSON value.
    json::Value body = json::Value::object();
    body.insert("HttpStatusCode", json::Value::from_u64(500));
    body.insert("Message", json::Value::string(to_valid_utf8(std::move(panic_text))));
    body.insert("StackTrace", json::Value::string(to_valid_utf8(std::move(backtrace))));
    return answer_json_text(json::to_json_text(body), 500);
}

}  // namespace vtq::server
