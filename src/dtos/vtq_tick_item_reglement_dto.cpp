#include "dtos/vtq_tick_item_reglement_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemReglementDto, db::DbErr> vtq_tickreglement_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemReglementDtoFields);
}

json::Value vtq_tick_item_reglement_dto_to_value(const VtqTickItemReglementDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
