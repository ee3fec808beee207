#include "controllers/ticket_entete_controller.hpp"

#include <utility>

#include "dtos/wire_json.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/ticket_entete_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

// The header of a piece just written, read back; a failure here is a panic (500), the write
// staying done.
boost::asio::awaitable<HandlerResult> answer_stored(const db::DatabaseConnection& pool,
                                                    std::optional<std::string> piece) {
    if (!piece) panic("the stored header has no DO_PIECE_INTERNAL");
    auto header = co_await services::find_ticket_entete(pool, std::move(*piece));
    if (!header) panic(header.error().display());
    co_return server::answer_json(dtos::vtq_tick_item_entete_dto_to_value(*header));
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_ticket_entetes_handler(const AppState& state,
                                                                 server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickEntete>(req);
    if (!params) co_return params.error();
    auto answer = co_await services::get_ticket_entetes_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(ApiError::from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

boost::asio::awaitable<HandlerResult> find_ticket_entete_handler(const AppState& state,
                                                                 server::Request& req) {
    auto piece = server::extract_path_parameter(req, "do_piece_internal");
    if (!piece) co_return piece.error();
    auto header = co_await services::find_ticket_entete(state.db, std::move(*piece));
    if (!header) co_return std::unexpected(ApiError::from_db(header.error()));
    co_return server::answer_json(dtos::vtq_tick_item_entete_dto_to_value(*header));
}

boost::asio::awaitable<HandlerResult> create_ticket_entete_handler(const AppState& state,
                                                                   server::Request& req) {
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    auto stored = co_await services::create_ticket_entete(state.db, std::move(*header));
    co_return co_await answer_stored(state.db, std::move(stored.DO_PIECE_INTERNAL));
}

boost::asio::awaitable<HandlerResult> update_ticket_entete_handler(const AppState& state,
                                                                   server::Request& req) {
    // The path segment only selects the route: the header is the one of the body's piece.
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    auto stored = co_await services::update_ticket_entete(state.db, std::move(*header));
    if (!stored) co_return std::unexpected(ApiError::from_db(stored.error()));
    co_return co_await answer_stored(state.db, std::move(stored->DO_PIECE_INTERNAL));
}

boost::asio::awaitable<HandlerResult> create_ticket_retour_entete_handler(const AppState& state,
                                                                          server::Request& req) {
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    auto stored = co_await services::create_ticket_retour_entete(state.db, std::move(*header));
    if (!stored) co_return std::unexpected(ApiError::from_db(stored.error()));
    co_return co_await answer_stored(state.db, std::move(stored->DO_PIECE_INTERNAL));
}

void mount_ticket_entete_controller(server::Router& router) {
    using server::Method;
    router.add(Method::Post, "/api/cashdesk/tickets-entetes/get", get_ticket_entetes_handler);
    router.add(Method::Get, "/api/cashdesk/tickets-entetes/find/{do_piece_internal}",
               find_ticket_entete_handler);
    router.add(Method::Post, "/api/cashdesk/tickets-entetes/create", create_ticket_entete_handler);
    router.add(Method::Post, "/api/cashdesk/tickets-entetes/update/{do_piece_internal}",
               update_ticket_entete_handler);
    router.add(Method::Post, "/api/cashdesk/tickets-retour-entetes/create",
               create_ticket_retour_entete_handler);
}

}  // namespace vtq::controllers
