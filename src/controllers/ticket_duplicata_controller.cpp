/*
 * Describes the duplicate table to the shared piece form and instantiates the form for it, which
 * yields the four route handlers.
 */
#include "controllers/ticket_duplicata_controller.hpp"

#include <utility>

#include "controllers/ticket_piece_handlers_form.hpp"
#include "dtos/wire_json.hpp"
#include "services/ticket_duplicata_service.hpp"

namespace vtq::controllers {

struct TicketDuplicataPiece {
    using Params = dtos::QueryParams_TickDuplicata;
    using Record = dtos::VtqTickItemDuplicataDto;
    static constexpr std::string_view kPieceParameter = "dup_piece_internal";
    static constexpr const char* kNoPiece = "the stored duplicate has no DUP_PIECE_INTERNAL";
    // Create and update apply this member pointer to the stored row to get the piece that find
    // then reads back.
    static constexpr auto kStoredPiece = &entity::VtqTickDuplicata::DUP_PIECE_INTERNAL;
    static constexpr auto list_answer = services::get_ticket_duplicatas_answer;
    static constexpr auto find = services::find_ticket_duplicata;
    static constexpr auto create = services::create_ticket_duplicata;
    static constexpr auto update = services::update_ticket_duplicata;
    static constexpr auto to_value = dtos::vtq_tick_item_duplicata_dto_to_value;
};

// The form's method bodies are compiled here for this table; code that sees just the controller's
// header links against them.
template struct PieceHandlers<TicketDuplicataPiece>;

}  // namespace vtq::controllers
