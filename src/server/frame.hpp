#pragma once
// One request through the frame, outside in: host and origin checks, the cross-origin layer
// (preflight, allow-origin and vary on every answer), the caller's token (401), the router (404,
// 405 with allow), the panic catcher around the handler, and the ApiError conversion. Free of the
// HTTP stack, so it is tested without sockets; the session (session.cpp) feeds it.
#include <boost/asio/awaitable.hpp>

#include "server/access_policy.hpp"
#include "server/http_types.hpp"
#include "server/router.hpp"

namespace vtq::server {

struct Frame {
    Router router;  // its handlers bound with their state
    AccessPolicy policy;
};

inline constexpr std::string_view kVaryValue =
    "origin, access-control-request-method, access-control-request-headers";
inline constexpr std::string_view kAllowMethods = "GET,POST";

// The answer to req. For HEAD the body is still there: the session sends only its length.
boost::asio::awaitable<Answer> dispatch(const Frame& frame, Request& req);

}  // namespace vtq::server
