#include "services/ticket_current_piece_service.hpp"

#include <utility>

namespace vtq::services {

using server::clone_app_state;

boost::asio::awaitable<std::expected<dao::PieceList, db::DbErr>> list_tick_current_pieces(
    server::AppState state, dtos::QueryParams_TickCurrentPiece params) {
    co_return co_await dao::list_tick_current_pieces(clone_app_state(state), std::move(params));
}

boost::asio::awaitable<entity::VtqTickCurrentPiece> create_tick_current_piece(
    server::AppState state, dtos::VtqTickCurrentPieceItemDto piece) {
    co_return co_await dao::create_tick_current_piece(clone_app_state(state), std::move(piece));
}

boost::asio::awaitable<std::expected<entity::VtqTickCurrentPiece, db::DbErr>>
update_tick_current_piece(server::AppState state, dtos::VtqTickCurrentPieceItemDto piece) {
    co_return co_await dao::update_tick_current_piece(clone_app_state(state), std::move(piece));
}

boost::asio::awaitable<std::expected<dtos::VtqTickCurrentPieceItemDto, db::DbErr>>
find_tick_current_piece(server::AppState state, std::int32_t id) {
    co_return co_await dao::find_tick_current_piece(clone_app_state(state), id);
}

boost::asio::awaitable<std::expected<void, db::DbErr>> delete_tick_current_pieces(
    server::AppState state, dtos::QueryParams_TickCurrentPiece params) {
    co_return co_await dao::delete_tick_current_pieces(clone_app_state(state), std::move(params));
}

}  // namespace vtq::services
