/*
 * Builds one-member JSON objects for handlers that have no row to return; message_answer passes no
 * status, so the default of answer_json applies.
 */
#include "controllers/ticket_answers.hpp"

#include "json/value.hpp"

namespace vtq::controllers {

server::Answer status_success_answer(unsigned status) {
    json::Value o = json::Value::object();
    o.insert("status", json::Value::string("success"));
    return server::answer_json(o, status);
}

server::Answer message_answer(std::string_view text) {
    json::Value o = json::Value::object();
    o.insert("message", json::Value::string(text));
    return server::answer_json(o);
}

}  // namespace vtq::controllers
