#pragma once
// Duplicates of reprinted tickets: list, find, create, update (the piece form over the duplicate
// table).
#include "controllers/ticket_piece_handlers.hpp"

namespace vtq::controllers {

// The duplicate table's description for the piece form (in the controller's source).
struct TicketDuplicataPiece;
using TicketDuplicataHandlers = PieceHandlers<TicketDuplicataPiece>;

}  // namespace vtq::controllers
