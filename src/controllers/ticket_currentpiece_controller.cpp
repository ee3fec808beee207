/*
 * Each handler reads the JSON body into a record, passes it to its service and turns the result
 * into an answer. An unreadable body ends the request before the service is called. The list comes
 * back from the service as finished JSON text and the delete answers a fixed message, while create
 * and update both end in answer_stored, which reads the row again by its ID so that the client
 * sees what the table holds.
 */
#include "controllers/ticket_currentpiece_controller.hpp"

#include <utility>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "dtos/wire_json.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/ticket_current_piece_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

// The piece just written, read back by its ID; a failure here is a panic (500).
boost::asio::awaitable<HandlerResult> answer_stored(const db::DatabaseConnection& pool,
                                                    std::int32_t id) {
    auto piece = co_await services::find_tick_current_piece(pool, id);
    if (!piece) panic(piece.error().display());
    co_return server::answer_json(dtos::vtq_tick_current_piece_item_dto_to_value(*piece));
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_tick_current_pieces_handler(const AppState& state,
                                                                      server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickCurrentPiece>(req);
    // The extractor's error is returned as it is, while a database error has to pass through
    // api_error_from_db and std::unexpected.
    if (!params) co_return params.error();
    auto answer = co_await services::list_tick_current_pieces_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(api_error_from_db(answer.error()));
    // The service has already written the list as JSON text, so it is moved into the answer
    // without building a JSON value first.
    co_return server::answer_json_text(std::move(*answer));
}

boost::asio::awaitable<HandlerResult> create_tick_current_piece_handler(const AppState& state,
                                                                        server::Request& req) {
    auto piece = co_await server::extract_json_body<dtos::VtqTickCurrentPieceItemDto>(req);
    if (!piece) co_return piece.error();
    auto stored = co_await services::create_tick_current_piece(state.db, std::move(*piece));
    // The service hands back a plain row, not an expected, so ID is read without a test; the
    // update's result must be tested first.
    co_return co_await answer_stored(state.db, stored.ID);
}

boost::asio::awaitable<HandlerResult> update_tick_current_piece_handler(const AppState& state,
                                                                        server::Request& req) {
    // The path segment only selects the route: the row is the one of the body's PK_ID.
    auto piece = co_await server::extract_json_body<dtos::VtqTickCurrentPieceItemDto>(req);
    if (!piece) co_return piece.error();
    auto stored = co_await services::update_tick_current_piece(state.db, std::move(*piece));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return co_await answer_stored(state.db, stored->ID);
}

boost::asio::awaitable<HandlerResult> delete_tick_current_pieces_handler(const AppState& state,
                                                                         server::Request& req) {
    // The body is the same record type as the list's, so a field added to it reaches both routes.
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickCurrentPiece>(req);
    if (!params) co_return params.error();
    auto deleted = co_await services::delete_tick_current_pieces(state.db, std::move(*params));
    if (!deleted) co_return std::unexpected(api_error_from_db(deleted.error()));
    co_return message_answer("Items deleted successfully");
}

}  // namespace vtq::controllers
