#include "dtos/vtq_tick_item_ligne_dto.hpp"

#include "datas/entity/record_reader.hpp"

namespace vtq::dtos {

std::expected<VtqTickItemLigneDto, db::DbErr> vtq_tickligne_dto_from_row(const db::Row& row,
                                                                         std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemLigneDtoFields);
}

}  // namespace vtq::dtos
