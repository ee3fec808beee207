/*
 * Lists ticket payments, stores a batch of them and updates a single one. Each handler reads its
 * JSON body, hands it by move to one service and converts a database error into an API error. The
 * list returns the service's JSON text, while both writes answer a status alone, so a client that
 * wants the stored values has to list them again.
 */
#include "controllers/ticket_reglements_controller.hpp"

#include <utility>
#include <vector>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "dtos/wire_json.hpp"
#include "server/extract.hpp"
#include "services/ticket_reglement_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

boost::asio::awaitable<HandlerResult> get_ticket_reglements_handler(const AppState& state,
                                                                    server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickReglement>(req);
    if (!params) co_return params.error();
    auto answer = co_await services::get_ticket_reglements_answer(state.db, std::move(*params));
    if (!answer) co_return std::unexpected(api_error_from_db(answer.error()));
    co_return server::answer_json_text(std::move(*answer));
}

boost::asio::awaitable<HandlerResult> create_ticket_reglements_handler(const AppState& state,
                                                                       server::Request& req) {
    // Create takes an array of the record that update takes singly, so a lone payment still has to
    // be wrapped in an array here.
    auto payments =
        co_await server::extract_json_body<std::vector<dtos::VtqTickItemReglementDto>>(req);
    if (!payments) co_return payments.error();
    auto stored = co_await services::create_ticket_reglements(state.db, std::move(*payments));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(201);
}

boost::asio::awaitable<HandlerResult> update_ticket_reglement_handler(const AppState& state,
                                                                      server::Request& req) {
    // No path parameter is read, so what the service knows of the payment to change comes from
    // this body.
    auto payment = co_await server::extract_json_body<dtos::VtqTickItemReglementDto>(req);
    if (!payment) co_return payment.error();
    auto stored = co_await services::update_ticket_reglement(state.db, std::move(*payment));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    co_return status_success_answer(200);
}

}  // namespace vtq::controllers
