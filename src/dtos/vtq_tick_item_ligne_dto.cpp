/*
 * Converts one ticket line to a JSON value by handing it to record_to_value.
 */
#include "dtos/vtq_tick_item_ligne_dto.hpp"


namespace vtq::dtos {

json::Value vtq_tick_item_ligne_dto_to_value(const VtqTickItemLigneDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
