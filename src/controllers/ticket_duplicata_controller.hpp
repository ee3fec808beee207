#pragma once
// Duplicates of reprinted tickets: list, find, create, update.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_duplicatas_handler(const AppState& state,
                                                                     server::Request& req);
boost::asio::awaitable<server::HandlerResult> find_duplicata_handler(const AppState& state,
                                                                     server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_duplicata_handler(const AppState& state,
                                                                       server::Request& req);
boost::asio::awaitable<server::HandlerResult> update_duplicata_handler(const AppState& state,
                                                                       server::Request& req);

void mount_ticket_duplicata_controller(server::Router& router, const AppState& state);

}  // namespace vtq::controllers
