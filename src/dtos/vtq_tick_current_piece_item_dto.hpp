#pragma once
// The piece in progress as the local API exchanges it: the 7 columns of VTQ_TICKCURRENTPIECE in
// table order, every field optional. Generated from the table's description; the field tuple
// serves the row reader here and the JSON key tables.
#include <expected>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/vtq_tickcurrentpiece.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickCurrentPieceItemDto {
    VTQ_TICKCURRENTPIECE_COLUMNS(VTQ_WIRE_FIELD)
    bool operator==(const VtqTickCurrentPieceItemDto&) const = default;
};

#define VTQ_RECORD VtqTickCurrentPieceItemDto
inline constexpr auto kVtqTickCurrentPieceItemDtoFields =
    std::tuple{VTQ_TICKCURRENTPIECE_COLUMNS(VTQ_WIRE_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 7 columns under prefix + name, each optional.
std::expected<VtqTickCurrentPieceItemDto, db::DbErr> vtq_tickcurrentpiece_dto_from_row(
    const db::Row& row, std::string_view prefix);

}  // namespace vtq::dtos
