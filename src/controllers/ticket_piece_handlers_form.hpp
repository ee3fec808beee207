#pragma once
// The form of PieceHandlers, included by the controllers that instantiate it for their table.
// `Piece` names the table's query and wire records, the path parameter of its piece, the
// services of each route, the record's JSON value and the stored row's piece.
#include <optional>
#include <string>
#include <utility>

#include "controllers/db_error.hpp"
#include "controllers/ticket_piece_handlers.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"

namespace vtq::controllers {

namespace piece_form {

// The row of a piece just written, as find reads it; a failure here is a panic (500), the write
// staying done.
template <class Piece>
boost::asio::awaitable<server::HandlerResult> answer_stored(const db::DatabaseConnection& pool,
                                                            std::optional<std::string> piece) {
    if (!piece) panic(Piece::kNoPiece);
    auto found = co_await Piece::find(pool, std::move(*piece));
    if (!found) panic(found.error().display());
    co_return server::answer_json(Piece::to_value(*found));
}

}  // namespace piece_form

template <class Piece>
typename PieceHandlers<Piece>::Result PieceHandlers<Piece>::get(const AppState& state,
                                                                server::Request& req) {
    auto params = co_await server::extract_json_body<typename Piece::Params>(req);
    if (!params) co_return params.error();
    auto answer = co_await Piece::list_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(api_error_from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

template <class Piece>
typename PieceHandlers<Piece>::Result PieceHandlers<Piece>::find(const AppState& state,
                                                                 server::Request& req) {
    auto piece = server::extract_path_parameter(req, Piece::kPieceParameter);
    if (!piece) co_return piece.error();
    auto found = co_await Piece::find(state.db, std::move(*piece));
    if (!found) co_return std::unexpected(api_error_from_db(found.error()));
    co_return server::answer_json(Piece::to_value(*found));
}

template <class Piece>
typename PieceHandlers<Piece>::Result PieceHandlers<Piece>::create(const AppState& state,
                                                                   server::Request& req) {
    auto record = co_await server::extract_json_body<typename Piece::Record>(req);
    if (!record) co_return record.error();
    auto stored = co_await Piece::create(state.db, std::move(*record));
    co_return co_await piece_form::answer_stored<Piece>(state.db,
                                                        std::move(stored.*Piece::kStoredPiece));
}

template <class Piece>
typename PieceHandlers<Piece>::Result PieceHandlers<Piece>::update(const AppState& state,
                                                                   server::Request& req) {
    auto record = co_await server::extract_json_body<typename Piece::Record>(req);
    if (!record) co_return record.error();
    auto stored = co_await Piece::update(state.db, std::move(*record));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return co_await piece_form::answer_stored<Piece>(state.db,
                                                        std::move((*stored).*Piece::kStoredPiece));
}

}  // namespace vtq::controllers
