#pragma once
// Ticket payments on their own: list, batch create, update of one payment.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_ticket_reglements_handler(const AppState& state,
                                                                            server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_ticket_reglements_handler(
    const AppState& state, server::Request& req);
boost::asio::awaitable<server::HandlerResult> update_ticket_reglement_handler(const AppState& state,
                                                                              server::Request& req);

}  // namespace vtq::controllers
