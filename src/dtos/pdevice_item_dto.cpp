#include "dtos/pdevice_item_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<PDeviceItemDto, db::DbErr> pdevice_dto_from_row(const db::Row& row,
                                                              std::string_view prefix) {
    return entity::read_record(row, prefix, kPDeviceItemDtoFields);
}

json::Value pdevice_item_dto_to_value(const PDeviceItemDto& record) {
    return json::record_to_value(record);
}

json::Value pdevice_dto_to_value(const std::vector<PDeviceItemDto>& records) {
    return list_to_value(records);
}

}  // namespace vtq::dtos
