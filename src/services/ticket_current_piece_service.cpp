/*
 * Passes each operation on pieces in progress to the data access, which takes the pool itself, so
 * no job is made here. Each function is a coroutine: its by-value parameters live in its frame
 * until the awaited call ends, while the pool is only a reference and must stay alive that long.
 * Results and errors come back unchanged.
 */
#include "services/ticket_current_piece_service.hpp"

#include <utility>

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PieceList, db::DbErr>> list_tick_current_pieces(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params) {
    co_return co_await dao::list_tick_current_pieces(pool, std::move(params));
}

boost::asio::awaitable<entity::VtqTickCurrentPiece> create_tick_current_piece(
    const db::DatabaseConnection& pool, dtos::VtqTickCurrentPieceItemDto piece) {
    // The result type has no error to carry, so a caller gets either the stored record or no
    // return at all.
    co_return co_await dao::create_tick_current_piece(pool, std::move(piece));
}

boost::asio::awaitable<std::expected<entity::VtqTickCurrentPiece, db::DbErr>>
update_tick_current_piece(const db::DatabaseConnection& pool,
                          dtos::VtqTickCurrentPieceItemDto piece) {
    co_return co_await dao::update_tick_current_piece(pool, std::move(piece));
}

boost::asio::awaitable<std::expected<dtos::VtqTickCurrentPieceItemDto, db::DbErr>>
find_tick_current_piece(const db::DatabaseConnection& pool, std::int32_t id) {
    co_return co_await dao::find_tick_current_piece(pool, id);
}

boost::asio::awaitable<std::expected<void, db::DbErr>> delete_tick_current_pieces(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params) {
    co_return co_await dao::delete_tick_current_pieces(pool, std::move(params));
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> list_tick_current_pieces_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickCurrentPiece params) {
    // The text is already the finished answer; callers needing the records themselves use
    // list_tick_current_pieces.
    co_return co_await dao::write_tick_current_pieces(pool, std::move(params));
}

}  // namespace vtq::services
