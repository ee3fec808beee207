/*
 * Converts a whole ticket in one call, driven by its three described fields.
 */
#include "dtos/vtq_tick_item_dto.hpp"

namespace vtq::dtos {

json::Value vtq_tick_item_dto_to_value(const VtqTickItemDto& ticket) {
    return json::record_to_value(ticket);
}

}  // namespace vtq::dtos
