#pragma once
// POST /api/cashdesk/sync-down: the reference data sets fetched from the tenant server, posted in
// one JSON object, replace the local reference tables (services/cashdesk_syncdown_service).
#include <boost/asio/awaitable.hpp>

#include "server/api_error.hpp"
#include "server/http_types.hpp"
#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

// 201 {"status":"success"}; on a database error the report tagged with the request's domain,
// the standard-error line and 400 with the error's text; a missing data set panics (500).
boost::asio::awaitable<server::HandlerResult> sync_down_handler(const AppState& state,
                                                                server::Request& req);

}  // namespace vtq::controllers
