#include "dtos/vtq_tick_current_piece_item_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickCurrentPieceItemDto, db::DbErr> vtq_tickcurrentpiece_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickCurrentPieceItemDtoFields);
}

json::Value vtq_tick_current_piece_item_dto_to_value(const VtqTickCurrentPieceItemDto& record) {
    return json::record_to_value(record);
}

}  // namespace vtq::dtos
