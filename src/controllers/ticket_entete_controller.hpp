#pragma once
// Ticket headers on their own: list, find, create, update (the piece form over the header table)
// and the return header.
#include <boost/asio/awaitable.hpp>

#include "controllers/ticket_piece_handlers.hpp"
#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

// The header table's description for the piece form (in the controller's source).
struct TicketEntetePiece;
using TicketEnteteHandlers = PieceHandlers<TicketEntetePiece>;

boost::asio::awaitable<server::HandlerResult> create_ticket_retour_entete_handler(
    const AppState& state, server::Request& req);

}  // namespace vtq::controllers
