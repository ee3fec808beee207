#include "dtos/vtq_tick_item_ligne_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemLigneDto, db::DbErr> vtq_tickligne_dto_from_row(const db::Row& row,
                                                                         std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemLigneDtoFields);
}

json::Value vtq_tick_item_ligne_dto_to_value(const VtqTickItemLigneDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
