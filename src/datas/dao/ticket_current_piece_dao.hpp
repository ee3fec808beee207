#pragma once
// Data access of the pieces in progress VTQ_TICKCURRENTPIECE: list, insert, update by PK_ID,
// lookup by ID and the delete by cash desk and session.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickcurrentpiece.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_current_piece_item_dto.hpp"

namespace vtq::dao {

using PieceList = std::vector<dtos::VtqTickCurrentPieceItemDto>;

// Filters, the order by ID, the debug print, then the page; panics on the request faults.
ListStatement tick_current_piece_list_statement(const dtos::QueryParams_TickCurrentPiece& params);

std::expected<PieceList, db::DbErr> list_tick_current_pieces(db::Connection& conn,
                                                             const ListStatement& statement);
// The six texts of the record (ID left to the database), read back by the new ID.
std::expected<entity::VtqTickCurrentPiece, db::DbErr> insert_tick_current_piece(
    db::Connection& conn, const dtos::VtqTickCurrentPieceItemDto& piece);
// The row of the record's PK_ID (the empty text when absent) gets its five data columns.
std::expected<entity::VtqTickCurrentPiece, db::DbErr> update_tick_current_piece(
    db::Connection& conn, const dtos::VtqTickCurrentPieceItemDto& piece);
// "Ticket not found" when no row has the ID.
std::expected<dtos::VtqTickCurrentPieceItemDto, db::DbErr> find_tick_current_piece(
    db::Connection& conn, std::int32_t id);
// MD_CAISSE and MD_CAISSE_SESSION as filters when present; every other key ignored.
std::expected<void, db::DbErr> delete_tick_current_pieces(
    db::Connection& conn, const dtos::QueryParams_TickCurrentPiece& params);

}  // namespace vtq::dao
