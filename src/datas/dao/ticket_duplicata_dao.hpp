#pragma once
// Data access of the duplicate table VTQ_TICKDUPLICATA: the list, the find, the insert and the
// update of one duplicate by its DUP_PIECE_INTERNAL, and the delete of every row.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickduplicata.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"

namespace vtq::dao {

using DuplicataList = std::vector<dtos::VtqTickItemDuplicataDto>;

inline constexpr const char* kDuplicataNotFound = "Duplicata not found";

// Filters, order, the debug print, then the page; panics on the request faults.
ListStatement ticket_duplicata_list_statement(const dtos::QueryParams_TickDuplicata& params);

std::expected<DuplicataList, db::DbErr> list_ticket_duplicatas(db::Connection& conn,
                                                               const ListStatement& statement);
// The duplicate with the greatest MD_DATE_CREATION among those of the piece. Any failure, a
// database error as well, is the custom error "Duplicata not found".
std::expected<dtos::VtqTickItemDuplicataDto, db::DbErr> find_ticket_duplicata(
    db::Connection& conn, std::string_view piece);
// The 31 wire columns (ZSYNCUP_FLAG 0 when absent); ID numbered by the database, MD_CAISSIER,
// which the wire record does not carry, NULL. Read back by the new ID.
std::expected<entity::VtqTickDuplicata, db::DbErr> insert_ticket_duplicata(
    db::Connection& conn, dtos::VtqTickItemDuplicataDto duplicata);
// The create: a duplicate already stored as the same record (a create repeated, its answer
// lost) stores nothing more and answers that row; any other as insert_ticket_duplicata stores it.
std::expected<entity::VtqTickDuplicata, db::DbErr> insert_new_ticket_duplicata(
    db::Connection& conn, dtos::VtqTickItemDuplicataDto duplicata);
// One row of the record's DUP_PIECE_INTERNAL (the empty text when absent) gets the 30 other wire
// columns; ID, DUP_PIECE_INTERNAL and MD_CAISSIER stay.
std::expected<entity::VtqTickDuplicata, db::DbErr> update_ticket_duplicata(
    db::Connection& conn, dtos::VtqTickItemDuplicataDto duplicata);
std::expected<void, db::DbErr> delete_all_ticket_duplicatas(db::Connection& conn);

}  // namespace vtq::dao
