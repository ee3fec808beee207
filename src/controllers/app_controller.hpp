#pragma once
// GET /api/app/get-version: the stored application version, the build's constants and the
// workstation's device identifier.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_app_version(const AppState& state,
                                                              server::Request& req);

}  // namespace vtq::controllers
