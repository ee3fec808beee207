#pragma once
// The ticket tables served as they are stored (headers, duplicates, lines, payments, pieces in
// progress): their routes and handlers, expanded from one description of each table
// (ticket_tables.def: its path, records, key parameter and the operations it offers). And the
// return header's create, answered as the header table's create is.
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

using TicketTableHandler = boost::asio::awaitable<server::HandlerResult> (*)(const AppState&,
                                                                             server::Request&);

// One route: its method and path, the record its body is read into ("[R]" an array of R, empty
// when the route reads no body), and its handler.
struct TicketTableRoute {
    server::Method method;
    std::string path;
    std::string record;
    TicketTableHandler handler;
};

// Every route of the tables, in the description's order.
std::span<const TicketTableRoute> ticket_table_routes();

// POST /api/cashdesk/tickets-retour-entetes/create (see services::create_ticket_retour_entete).
boost::asio::awaitable<server::HandlerResult> create_ticket_retour_entete_handler(
    const AppState& state, server::Request& req);

}  // namespace vtq::controllers
