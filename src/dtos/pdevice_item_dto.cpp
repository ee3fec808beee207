/*
 * Turns device records, singly or as a list, into JSON values driven by the field description.
 */
#include "dtos/pdevice_item_dto.hpp"


namespace vtq::dtos {

json::Value pdevice_item_dto_to_value(const PDeviceItemDto& record) {
    return json::record_to_value(record);
}

json::Value pdevice_dto_to_value(const std::vector<PDeviceItemDto>& records) {
    return list_to_value(records);
}

}  // namespace vtq::dtos
