#pragma once
// The answer of a whole ticket, {"ENTETE":{…},"LIGNES":[…],"REGLEMENTS":[…]}, written straight
// from its rows into the answer's text on the database thread: the header, then the lines and
// the payments of the piece, each in the order and shape of its own list route.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

}  // namespace vtq::dao
