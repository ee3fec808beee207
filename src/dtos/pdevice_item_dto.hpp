#pragma once
// The cash-desk device as the local API exchanges it and as P_DEVICE's rows are listed: the 38
// columns in the record's order, every field optional; the flags are booleans and
// CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS a JSON value (text in the table). Generated from the table's
// description.
#include <expected>
#include <string_view>
#include <tuple>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/entity/pdevice.hpp"
#include "dtos/wire_json.hpp"
#include "json/value.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::dtos {

struct PDeviceItemDto {
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_WIRE_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const PDeviceItemDto&) const = default;
};

#define VTQ_RECORD PDeviceItemDto
inline constexpr auto kPDeviceItemDtoFields = ::vtq::json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/pdevice.def"
#define COL VTQ_WIRE_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

// Every key, in ascending byte order; an absent decimal is 0.0, any other absent field null.
json::Value pdevice_item_dto_to_value(const PDeviceItemDto& record);
json::Value pdevice_dto_to_value(const std::vector<PDeviceItemDto>& records);

}  // namespace vtq::dtos

// Read from a JSON object or an array of its 38 values in record order.
template <>
struct vtq::json::RecordDescription<vtq::dtos::PDeviceItemDto> {
    static constexpr std::string_view name = "PDeviceItemDto";
    static constexpr auto fields = vtq::dtos::json_fields(vtq::dtos::kPDeviceItemDtoFields);
};
