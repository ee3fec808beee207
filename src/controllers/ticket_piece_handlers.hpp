#pragma once
// The routes of a ticket table kept by its piece (the headers by DO_PIECE_INTERNAL, the
// duplicates by DUP_PIECE_INTERNAL): list, find by the piece, create and update, a written row
// answered as find reads it back. One form over the table's description (`Piece`, given by the
// table's controller, which instantiates the form; ticket_piece_handlers_form.hpp).
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

template <class Piece>
struct PieceHandlers {
    using Result = boost::asio::awaitable<server::HandlerResult>;
    // The list as its JSON answer, or 400 with the database error.
    static Result get(const AppState& state, server::Request& req);
    // The piece of the path parameter.
    static Result find(const AppState& state, server::Request& req);
    // A failed insert is a panic; the stored row is answered.
    static Result create(const AppState& state, server::Request& req);
    // The path segment only selects the route: the row is the one of the body's piece.
    static Result update(const AppState& state, server::Request& req);
};

}  // namespace vtq::controllers
