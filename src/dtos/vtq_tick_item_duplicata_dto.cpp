#include "dtos/vtq_tick_item_duplicata_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemDuplicataDto, db::DbErr> vtq_tickduplicata_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemDuplicataDtoFields);
}

json::Value vtq_tick_item_duplicata_dto_to_value(const VtqTickItemDuplicataDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
