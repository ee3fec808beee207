#pragma once
// The ticket header as the local API exchanges it: the 89 columns of VTQ_TICKENTETE in table
// order, every field optional. Generated from the table's description; the field tuple serves
// the row reader here and the JSON key tables.
#include <expected>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/vtq_tickentete.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickItemEnteteDto {
    VTQ_TICKENTETE_COLUMNS(VTQ_WIRE_FIELD)
    bool operator==(const VtqTickItemEnteteDto&) const = default;
};

#define VTQ_RECORD VtqTickItemEnteteDto
inline constexpr auto kVtqTickItemEnteteDtoFields =
    std::tuple{VTQ_TICKENTETE_COLUMNS(VTQ_WIRE_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 89 columns under prefix + name, each optional: NULL and a missing column are
// absent, a value of another storage class fails the row.
std::expected<VtqTickItemEnteteDto, db::DbErr> vtq_tickentete_dto_from_row(const db::Row& row,
                                                                           std::string_view prefix);

}  // namespace vtq::dtos
