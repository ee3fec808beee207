/*
 * Converts the piece in progress to a JSON value through the generic record converter.
 */
#include "dtos/vtq_tick_current_piece_item_dto.hpp"


namespace vtq::dtos {

json::Value vtq_tick_current_piece_item_dto_to_value(const VtqTickCurrentPieceItemDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
