#include "controllers/ticket_duplicata_controller.hpp"

#include <utility>

#include "dtos/wire_json.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/ticket_duplicata_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

// The duplicate of a piece just written, as find picks it; a failure here is a panic (500).
boost::asio::awaitable<HandlerResult> answer_stored(const db::DatabaseConnection& pool,
                                                    std::optional<std::string> piece) {
    if (!piece) panic("the stored duplicate has no DUP_PIECE_INTERNAL");
    auto found = co_await services::find_ticket_duplicata(pool, std::move(*piece));
    if (!found) panic(found.error().display());
    co_return server::answer_json(dtos::vtq_tick_item_duplicata_dto_to_value(*found));
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_duplicatas_handler(const AppState& state,
                                                             server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickDuplicata>(req);
    if (!params) co_return params.error();
    auto answer = co_await services::get_ticket_duplicatas_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(ApiError::from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

boost::asio::awaitable<HandlerResult> find_duplicata_handler(const AppState& state,
                                                             server::Request& req) {
    auto piece = server::extract_path_parameter(req, "dup_piece_internal");
    if (!piece) co_return piece.error();
    auto found = co_await services::find_ticket_duplicata(state.db, std::move(*piece));
    if (!found) co_return std::unexpected(ApiError::from_db(found.error()));
    co_return server::answer_json(dtos::vtq_tick_item_duplicata_dto_to_value(*found));
}

boost::asio::awaitable<HandlerResult> create_duplicata_handler(const AppState& state,
                                                               server::Request& req) {
    auto duplicata = co_await server::extract_json_body<dtos::VtqTickItemDuplicataDto>(req);
    if (!duplicata) co_return duplicata.error();
    auto stored = co_await services::create_ticket_duplicata(state.db, std::move(*duplicata));
    co_return co_await answer_stored(state.db, std::move(stored.DUP_PIECE_INTERNAL));
}

boost::asio::awaitable<HandlerResult> update_duplicata_handler(const AppState& state,
                                                               server::Request& req) {
    // The path segment only selects the route: the row is the one of the body's piece.
    auto duplicata = co_await server::extract_json_body<dtos::VtqTickItemDuplicataDto>(req);
    if (!duplicata) co_return duplicata.error();
    auto stored = co_await services::update_ticket_duplicata(state.db, std::move(*duplicata));
    if (!stored) co_return std::unexpected(ApiError::from_db(stored.error()));
    co_return co_await answer_stored(state.db, std::move(stored->DUP_PIECE_INTERNAL));
}

void mount_ticket_duplicata_controller(server::Router& router) {
    using server::Method;
    router.add(Method::Post, "/api/cashdesk/duplicatas/get", get_duplicatas_handler);
    router.add(Method::Get, "/api/cashdesk/duplicatas/find/{dup_piece_internal}",
               find_duplicata_handler);
    router.add(Method::Post, "/api/cashdesk/duplicatas/create", create_duplicata_handler);
    router.add(Method::Post, "/api/cashdesk/duplicatas/update/{dup_piece_internal}",
               update_duplicata_handler);
}

}  // namespace vtq::controllers
