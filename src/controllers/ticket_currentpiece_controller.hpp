#pragma once
// Pieces in progress: list, create, update by PK_ID, and the delete by cash desk and session.
#include <boost/asio/awaitable.hpp>

#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::controllers {

boost::asio::awaitable<server::HandlerResult> get_tick_current_pieces_handler(const AppState& state,
                                                                              server::Request& req);
boost::asio::awaitable<server::HandlerResult> create_tick_current_piece_handler(
    const AppState& state, server::Request& req);
boost::asio::awaitable<server::HandlerResult> update_tick_current_piece_handler(
    const AppState& state, server::Request& req);
boost::asio::awaitable<server::HandlerResult> delete_tick_current_pieces_handler(
    const AppState& state, server::Request& req);

}  // namespace vtq::controllers
