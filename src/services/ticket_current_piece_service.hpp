#pragma once
// Pieces in progress: each operation forwards to the data access of the same role.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>

#include "datas/dao/ticket_current_piece_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PieceList, db::DbErr>> list_tick_current_pieces(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params);
// A failed insert is a panic.
boost::asio::awaitable<entity::VtqTickCurrentPiece> create_tick_current_piece(
    const db::DatabaseConnection& pool, dtos::VtqTickCurrentPieceItemDto piece);
boost::asio::awaitable<std::expected<entity::VtqTickCurrentPiece, db::DbErr>>
update_tick_current_piece(const db::DatabaseConnection& pool,
                          dtos::VtqTickCurrentPieceItemDto piece);
boost::asio::awaitable<std::expected<dtos::VtqTickCurrentPieceItemDto, db::DbErr>>
find_tick_current_piece(const db::DatabaseConnection& pool, std::int32_t id);
boost::asio::awaitable<std::expected<void, db::DbErr>> delete_tick_current_pieces(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params);

// The list as its JSON answer, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> list_tick_current_pieces_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params);

}  // namespace vtq::services
