#include "server/api_error.hpp"

#include "server/json_text.hpp"

namespace vtq::server {

Answer api_error_into_response(ApiError err) {
    std::uint16_t status = err.status();
    JsonObject body;
    body.set("Message", std::move(err.message));
    body.set("status", static_cast<std::int64_t>(status));
    return json_answer(body.to_string(), status);
}

}  // namespace vtq::server
