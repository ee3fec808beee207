#pragma once
// Data access of the ticket line table VTQ_TICKLIGNE: the list by simple filters, the insert of
// a batch in one statement, and the deletes, on the caller's connection.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickligne.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"

namespace vtq::dao {

using LineList = std::vector<dtos::VtqTickItemLigneDto>;
using LineRows = std::vector<entity::VtqTickLigneChangeSet>;

// No order, no paging: every matching line as the database yields it.
std::expected<LineList, db::DbErr> list_ticket_lignes(db::Connection& conn,
                                                      const dtos::QueryParams_TickLigne& params);
// ONE statement for the whole list (SQLite's bound-variable limit caps it: 399 rows of 82
// columns); the rows inserted. No row: no statement, 0.
std::expected<std::uint64_t, db::DbErr> insert_ticket_lignes(db::Connection& conn, LineRows rows);
// The batch create: the rows already stored as the same record are left out (a create repeated,
// its answer lost, stores nothing more); the others as insert_ticket_lignes stores them.
std::expected<std::uint64_t, db::DbErr> insert_new_ticket_lignes(db::Connection& conn,
                                                                 LineRows rows);
// The piece's lines made `rows`, as deleting them and inserting `rows` does; the stored lines
// that `rows` repeat from the first on are kept as they are (replace_piece_rows).
std::expected<void, db::DbErr> replace_ticket_lignes(db::Connection& conn, std::string_view piece,
                                                     LineRows rows);
std::expected<void, db::DbErr> delete_all_ticket_lignes(db::Connection& conn);

// The list statement of a request: its filters, no order (rows come as stored).
ListStatement ticket_ligne_list_statement(const dtos::QueryParams_TickLigne& params);

}  // namespace vtq::dao
