#pragma once
// Ticket lines on their own: the list by simple filters and the batch create.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_ticket_lignes_handler(const AppState& state,
                                                                        server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_ticket_lignes_handler(const AppState& state,
                                                                           server::Request& req);

}  // namespace vtq::controllers
