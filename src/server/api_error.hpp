#pragma once
// The orderly failure of a handler: a kind that selects the status and a message. Returned, never
// thrown; the frame turns it into {"Message":…,"status":…}.
#include <array>
#include <cstdint>
#include <string>

#include "server/http_types.hpp"

namespace vtq::server {

enum class ApiErrorKind : std::uint8_t {
    BadRequest = 0,
    Unauthorized = 1,
    Forbidden = 2,
    NotFound = 3,
    Conflict = 4,
    InternalServerError = 5,
};

inline constexpr std::array<std::uint16_t, 6> kApiErrorStatus = {400, 401, 403, 404, 409, 500};

struct ApiError {
    ApiErrorKind kind = ApiErrorKind::BadRequest;
    std::string message;

    static ApiError bad_request(std::string m) { return {ApiErrorKind::BadRequest, std::move(m)}; }

    std::uint16_t status() const { return kApiErrorStatus[static_cast<std::size_t>(kind)]; }
};

Answer api_error_into_response(ApiError err);

}  // namespace vtq::server
