#pragma once
// Whole tickets (list, find, create from a header, save whole) and the end-of-session routes
// (clean-datas, run-zclosing).
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

using TicketHandler = boost::asio::awaitable<server::HandlerResult>;

TicketHandler get_tickets_handler(const AppState& state, server::Request& req);
TicketHandler find_ticket_handler(const AppState& state, server::Request& req);
TicketHandler create_ticket_handler(const AppState& state, server::Request& req);
TicketHandler update_ticket_handler(const AppState& state, server::Request& req);
TicketHandler clean_datas_handler(const AppState& state, server::Request& req);
TicketHandler run_zclosing_handler(const AppState& state, server::Request& req);

}  // namespace vtq::controllers
