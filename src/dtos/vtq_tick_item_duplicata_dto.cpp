/*
 * Converts a duplicate to a JSON value; its keys come from the RecordDescription.
 */
#include "dtos/vtq_tick_item_duplicata_dto.hpp"


namespace vtq::dtos {

json::Value vtq_tick_item_duplicata_dto_to_value(const VtqTickItemDuplicataDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
