/*
 * Turns a handler's ApiError into a JSON answer whose status stands both in the HTTP status and in
 * the body, beside a message made valid UTF-8.
 */
#include "server/api_error.hpp"

#include "json/value.hpp"
#include "json/writer.hpp"
#include "lib/utf8.hpp"

namespace vtq::server {

Answer api_error_into_response(ApiError err) {
    std::uint16_t status = err.status();
    json::Value body = json::Value::object();
    body.insert("Message", json::Value::string(to_valid_utf8(std::move(err.message))));
    body.insert("status", json::Value::from_u64(status));
    return answer_json_text(json::to_json_text(body), status);
}

}  // namespace vtq::server
