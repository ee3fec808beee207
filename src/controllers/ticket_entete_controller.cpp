/*
 * Describes the header table to the shared piece form, instantiates its four handlers, and adds a
 * handler that creates a return header. That one has its own service but shares the form's last
 * step: the stored row is read back by its piece and answered as JSON.
 */
#include "controllers/ticket_entete_controller.hpp"

#include <utility>

#include "controllers/db_error.hpp"
#include "controllers/ticket_piece_handlers_form.hpp"
#include "dtos/wire_json.hpp"
#include "server/extract.hpp"
#include "services/ticket_entete_service.hpp"

namespace vtq::controllers {

using server::HandlerResult;

struct TicketEntetePiece {
    using Params = dtos::QueryParams_TickEntete;
    using Record = dtos::VtqTickItemEnteteDto;
    // The name has to match the parameter in the route's path, since find extracts the piece by
    // it.
    static constexpr std::string_view kPieceParameter = "do_piece_internal";
    static constexpr const char* kNoPiece = "the stored header has no DO_PIECE_INTERNAL";
    static constexpr auto kStoredPiece = &entity::VtqTickEntete::DO_PIECE_INTERNAL;
    static constexpr auto list_answer = services::get_ticket_entetes_answer;
    static constexpr auto find = services::find_ticket_entete;
    static constexpr auto create = services::create_ticket_entete;
    static constexpr auto update = services::update_ticket_entete;
    static constexpr auto to_value = dtos::vtq_tick_item_entete_dto_to_value;
};

template struct PieceHandlers<TicketEntetePiece>;

boost::asio::awaitable<HandlerResult> create_ticket_retour_entete_handler(const AppState& state,
                                                                          server::Request& req) {
    auto header = co_await server::extract_json_body<dtos::VtqTickItemEnteteDto>(req);
    if (!header) co_return header.error();
    auto stored = co_await services::create_ticket_retour_entete(state.db, std::move(*header));
    if (!stored) co_return std::unexpected(api_error_from_db(stored.error()));
    // The piece is moved out of the stored row, which is not used afterwards; if it is absent,
    // answer_stored panics with kNoPiece.
    co_return co_await piece_form::answer_stored<TicketEntetePiece>(
        state.db, std::move(stored->DO_PIECE_INTERNAL));
}

}  // namespace vtq::controllers
