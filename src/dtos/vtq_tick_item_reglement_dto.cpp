/*
 * Converts one ticket payment to a JSON value, leaving the field walk to record_to_value.
 */
#include "dtos/vtq_tick_item_reglement_dto.hpp"


namespace vtq::dtos {

json::Value vtq_tick_item_reglement_dto_to_value(const VtqTickItemReglementDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
