#pragma once
// The ticket payment as the local API exchanges it: the 35 columns of VTQ_TICKREGLEMENT in the
// record's order, every field optional; N_DEVISE_ENABLE is a boolean here (an integer in the
// table). Generated from the table's description; the field tuple serves the row reader here and
// the JSON key tables.
#include <expected>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/vtq_tickreglement.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickItemReglementDto {
    VTQ_TICKREGLEMENT_COLUMNS(VTQ_WIRE_FIELD)
    bool operator==(const VtqTickItemReglementDto&) const = default;
};

#define VTQ_RECORD VtqTickItemReglementDto
inline constexpr auto kVtqTickItemReglementDtoFields =
    std::tuple{VTQ_TICKREGLEMENT_COLUMNS(VTQ_WIRE_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 35 columns under prefix + name, each optional: NULL and a missing column are absent,
// a value of another storage class fails the row.
std::expected<VtqTickItemReglementDto, db::DbErr> vtq_tickreglement_dto_from_row(
    const db::Row& row, std::string_view prefix);

}  // namespace vtq::dtos
