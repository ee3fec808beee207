#pragma once
// Ticket headers on their own: list, find, create, update and the return header.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_ticket_entetes_handler(const AppState& state,
                                                                         server::Request& req);
boost::asio::awaitable<server::HandlerResult> find_ticket_entete_handler(const AppState& state,
                                                                         server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_ticket_entete_handler(const AppState& state,
                                                                           server::Request& req);
boost::asio::awaitable<server::HandlerResult> update_ticket_entete_handler(const AppState& state,
                                                                           server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_ticket_retour_entete_handler(
    const AppState& state, server::Request& req);

void mount_ticket_entete_controller(server::Router& router, const AppState& state);

}  // namespace vtq::controllers
