#include "dtos/vtq_tick_item_entete_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemEnteteDto, db::DbErr> vtq_tickentete_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemEnteteDtoFields);
}

json::Value vtq_tick_item_entete_dto_to_value(const VtqTickItemEnteteDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
