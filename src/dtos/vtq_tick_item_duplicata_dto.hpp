#pragma once
// The duplicate as the local API exchanges it: the 31 columns of VTQ_TICKDUPLICATA other than ID
// and MD_CAISSIER, in table order, every field optional. Generated from the table's description;
// the field tuple serves the row reader here and the JSON key tables.
#include <expected>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/vtq_tickduplicata.hpp"
#include "dtos/wire_json.hpp"
#include "json/value.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickItemDuplicataDto {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_WIRE_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickItemDuplicataDto&) const = default;
};

#define VTQ_RECORD VtqTickItemDuplicataDto
inline constexpr auto kVtqTickItemDuplicataDtoFields = ::vtq::json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_WIRE_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

// The record as a JSON value: every key, members in ascending key order; an absent decimal
// is 0.0, any other absent field null.
json::Value vtq_tick_item_duplicata_dto_to_value(const VtqTickItemDuplicataDto& record);

}  // namespace vtq::dtos

// Read from a JSON object or an array of its values in key order; keys from the table's
// description.
template <>
struct vtq::json::RecordDescription<vtq::dtos::VtqTickItemDuplicataDto> {
    static constexpr std::string_view name = "VtqTickItemDuplicataDto";
    static constexpr auto fields =
        vtq::dtos::json_fields(vtq::dtos::kVtqTickItemDuplicataDtoFields);
};
