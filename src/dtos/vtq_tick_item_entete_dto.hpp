#pragma once
// The ticket header as the local API exchanges it: the 89 columns of VTQ_TICKENTETE in table
// order, every field optional. Generated from the table's description; the field tuple serves
// the row reader here and the JSON key tables.
#include <expected>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/vtq_tickentete.hpp"
#include "dtos/wire_json.hpp"
#include "json/value.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct VtqTickItemEnteteDto {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_WIRE_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickItemEnteteDto&) const = default;
};

#define VTQ_RECORD VtqTickItemEnteteDto
inline constexpr auto kVtqTickItemEnteteDtoFields = ::vtq::json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_WIRE_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

// The record as a JSON value: every key, members in ascending key order; an absent decimal
// is 0.0, any other absent field null.
json::Value vtq_tick_item_entete_dto_to_value(const VtqTickItemEnteteDto& record);

}  // namespace vtq::dtos

// Read from a JSON object or an array of its values in key order; keys from the table's
// description.
template <>
struct vtq::json::RecordDescription<vtq::dtos::VtqTickItemEnteteDto> {
    static constexpr std::string_view name = "VtqTickItemEnteteDto";
    static constexpr auto fields = vtq::dtos::json_fields(vtq::dtos::kVtqTickItemEnteteDtoFields);
};
