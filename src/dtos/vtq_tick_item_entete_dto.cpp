/*
 * Converts a ticket header to a JSON value, with no per-column code here.
 */
#include "dtos/vtq_tick_item_entete_dto.hpp"


namespace vtq::dtos {

json::Value vtq_tick_item_entete_dto_to_value(const VtqTickItemEnteteDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
