#include "dtos/vtq_tick_item_entete_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemEnteteDto, db::DbErr> vtq_tickentete_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemEnteteDtoFields);
}

}  // namespace vtq::dtos
