#pragma once
// The answer of a whole ticket, {"ENTETE":{…},"LIGNES":[…],"REGLEMENTS":[…]}, written straight
// from its rows into the answer's text on the database thread: the header, then the lines and
// the payments of the piece, each in the order and shape of its own list route.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"

namespace vtq::dao {

// The ticket whose first header (in the header list's order) has the piece; "Ticket with
// DO_PIECE_INTERNAL {} not found" when none has.
std::expected<std::string, db::DbErr> write_ticket_item_by_piece(db::Connection& conn,
                                                                 std::string_view piece);

// Whether the header row `id` is still there: "Failed to find updated item" when it is gone (a
// trigger of another program can delete the row its update wrote).
std::expected<void, db::DbErr> require_updated_header(db::Connection& conn, std::int32_t id);

// The ticket of the header row `id`, with the lines and payments of `piece`; "Failed to find
// updated item" when the row is gone.
std::expected<std::string, db::DbErr> write_ticket_item_by_id(db::Connection& conn, std::int32_t id,
                                                              std::string_view piece);

// The answer of the ticket list: one array holding, for each header that `headers` lists with a
// piece, in the list's order, the whole ticket that the find of its piece answers (the header
// the find picks where several share the piece, and the piece's lines and payments in the order
// of their own lists). However many headers match, four statements: the list, the headers of the
// listed pieces that several share, then the lines and the payments of every listed piece.
std::expected<std::string, db::DbErr> write_ticket_items(db::Connection& conn,
                                                         const ListStatement& headers);

}  // namespace vtq::dao
