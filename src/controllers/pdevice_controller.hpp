/*
 * Declares coroutines that take the shared state and one request by reference, so both must
 * outlive the awaited call. Each yields an answer or an API error; the update can also panic when
 * its read-back fails.
 */
#pragma once
// The cash-desk device routes: list, find by CAISSEGID, sync, update by ID, delete all.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_pdevices_handler(const AppState& state,
                                                                   server::Request& req);
boost::asio::awaitable<server::HandlerResult> find_pdevice_handler(const AppState& state,
                                                                   server::Request& req);
boost::asio::awaitable<server::HandlerResult> sync_pdevices_handler(const AppState& state,
                                                                    server::Request& req);
// Checks the path's id before the body, so a request wrong in both is refused for the id.
boost::asio::awaitable<server::HandlerResult> update_pdevice_handler(const AppState& state,
                                                                     server::Request& req);
boost::asio::awaitable<server::HandlerResult> delete_all_pdevices_handler(const AppState& state,
                                                                          server::Request& req);

}  // namespace vtq::controllers
