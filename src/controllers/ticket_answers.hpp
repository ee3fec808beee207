#pragma once
// The fixed answers that the ticket routes share: {"status":"success"} and {"message":…}.
#include <string_view>

#include "server/http_types.hpp"

namespace vtq::controllers {

// {"status":"success"} with the given status (201 for the batch creates, 200 for an update).
server::Answer status_success_answer(unsigned status);
// {"message": text}, 200.
server::Answer message_answer(std::string_view text);

}  // namespace vtq::controllers
