/*
 * Takes whole tickets and session-end commands from HTTP to the ticket service. Handlers that
 * expect input stop with the extractor's refusal when it cannot be extracted, and database errors
 * returned by the service become ApiErrors. Tickets leave the service already written as JSON
 * text, which is passed on without building a value tree here. Creating differs: it stores the
 * header, then reads the whole ticket back by its piece, and a failure at that stage panics.
 */
#include "controllers/ticket_controller.hpp"

#include <utility>

#include "controllers/db_error.hpp"
#include "controllers/ticket_answers.hpp"
#include "dtos/wire_json.hpp"
#include "lib/panic.hpp"
#include "server/extract.hpp"
#include "services/ticket_service.hpp"

namespace vtq::controllers {

using server::ApiError;

TicketHandler get_tickets_handler(const AppState& state, server::Request& req) {
    auto params = co_await server::extract_json_body<dtos::QueryParams_TickEntete>(req);
    if (!params) co_return params.error();
    auto tickets = co_await services::write_tickets(state.db, std::move(*params));
    if (!tickets) co_return std::unexpected(api_error_from_db(tickets.error()));
    co_return server::answer_json_text(std::move(*tickets));
}

// The lookup key is the path segment do_piece_internal; no body is read.
TicketHandler find_ticket_handler(const AppState& state, server::Request& req) {
    auto piece = server::extract_path_parameter(req, "do_piece_internal");
    if (!piece) co_return piece.error();
    auto ticket = co_await services::write_ticket_item(state.db, std::move(*piece));
    if (!ticket) co_return std::unexpected(api_error_from_db(ticket.error()));
    co_return server::answer_json_text(std::move(*ticket));
}

TicketHandler create_ticket_handler(const AppState& state, server::Request& req) {
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    // The service yields the stored header itself and no error wrapper, so there is no refusal
    // branch here as there is in the update.
    auto stored = co_await services::create_ticket(state.db, std::move(*header));
    // The table holds no header without a piece.
    if (!stored.DO_PIECE_INTERNAL) panic("the stored header has no DO_PIECE_INTERNAL");
    auto ticket = co_await services::write_ticket_item(state.db, *stored.DO_PIECE_INTERNAL);
    // The header is already stored, so failing to read it back is an internal fault and not a 400,
    // which would suggest that nothing was written.
    if (!ticket) panic(ticket.error().display());
    co_return server::answer_json_text(std::move(*ticket));
}

TicketHandler update_ticket_handler(const AppState& state, server::Request& req) {
    // The path segment only selects the route: the ticket is the one that ENTETE names.
    auto ticket = co_await server::extract_json_body<dtos::VtqTickItemDto>(req);
    if (!ticket) co_return ticket.error();
    auto saved = co_await services::update_ticket(state.db, std::move(*ticket));
    if (!saved) co_return std::unexpected(api_error_from_db(saved.error()));
    co_return server::answer_json_text(std::move(*saved));
}

TicketHandler clean_datas_handler(const AppState& state, server::Request&) {
    // No body is read, whatever the request carries.
    auto cleaned = co_await services::clean_datas(state.db);
    if (!cleaned) co_return std::unexpected(api_error_from_db(cleaned.error()));
    co_return message_answer("Cashdesk data cleaned successfully");
}

// The state is unused and the service call is not awaited: the closing runs to its return on the
// current thread before the message is answered.
TicketHandler run_zclosing_handler(const AppState&, server::Request& req) {
    auto closing = co_await server::extract_json_body<dtos::CashdeskZClosingDto>(req);
    if (!closing) co_return closing.error();
    services::run_zclosing(*closing);
    co_return message_answer("Cashdesk z-closing executed successfully");
}

}  // namespace vtq::controllers
