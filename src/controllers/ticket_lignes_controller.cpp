/*
 * Lists ticket lines by the filters of a JSON body and stores a batch of new ones. Both handlers
 * stop at an unreadable body, then call one service and map its database error to an API error.
 * The list is answered as the JSON text the service wrote, the batch with a bare status.
 */
#include "controllers/ticket_lignes_controller.hpp"

#include <utility>
#include <vector>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "dtos/wire_json.hpp"
#include "server/extract.hpp"
#include "services/ticket_ligne_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

boost::asio::awaitable<HandlerResult> get_ticket_lignes_handler(const AppState& state,
                                                                server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickLigne>(req);
    if (!params) co_return params.error();
    auto answer = co_await services::get_ticket_lignes_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(api_error_from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

boost::asio::awaitable<HandlerResult> create_ticket_lignes_handler(const AppState& state,
                                                                   server::Request& req) {
    // The body must be a JSON array, even for one line; an empty array is not turned away here and
    // reaches the service.
    auto lines = co_await server::extract_json_body<std::vector<dtos::VtqTickItemLigneDto>>(req);
    if (!lines) co_return lines.error();
    auto stored = co_await services::create_ticket_lignes(state.db, std::move(*lines));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(201);
}

}  // namespace vtq::controllers
