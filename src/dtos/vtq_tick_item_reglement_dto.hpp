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
#include "dtos/wire_json.hpp"
#include "json/value.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickItemReglementDto {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_WIRE_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickItemReglementDto&) const = default;
};

#define VTQ_RECORD VtqTickItemReglementDto
inline constexpr auto kVtqTickItemReglementDtoFields = ::vtq::json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_WIRE_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

// The record as a JSON value: every key, members in ascending key order; an absent decimal
// is 0.0, any other absent field null.
json::Value vtq_tick_item_reglement_dto_to_value(const VtqTickItemReglementDto& record);

}  // namespace vtq::dtos

// Read from a JSON object or an array of its values in key order; keys from the table's
// description.
template <>
struct vtq::json::RecordDescription<vtq::dtos::VtqTickItemReglementDto> {
    static constexpr std::string_view name = "VtqTickItemReglementDto";
    static constexpr auto fields =
        vtq::dtos::json_fields(vtq::dtos::kVtqTickItemReglementDtoFields);
};
