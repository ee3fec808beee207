#pragma once
// The JSON side of the wire records that mirror a table. Their keys are never listed again: the
// key table of the JSON layer is made from the record's field tuple, which the table's one column
// description generates (the columns the wire leaves out and the booleans over integer columns are
// attributes of that description). So a wire record's description reads
//
//   template <> struct vtq::json::RecordDescription<VtqTickItemEnteteDto> {
//       static constexpr std::string_view name = "VtqTickItemEnteteDto";
//       static constexpr auto fields = vtq::dtos::json_fields(kVtqTickItemEnteteDtoFields);
//   };
#include <vector>

#include "datas/entity/column_desc.hpp"
#include "json/field_tuple.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace vtq::dtos {

// The JSON key table of a record from its FieldRef tuple, keys and order unchanged.
template <class... Refs>
constexpr auto json_fields(const json::FieldTuple<Refs...>& refs) {
    return json::apply(
        [](const auto&... ref) { return json::FieldTuple{json::field(ref.name, ref.member)...}; },
        refs);
}

// A list of records answered through a JSON value: an array of the records' objects in order.
template <json::DescribedRecord T>
json::Value list_to_value(const std::vector<T>& records) {
    return json::Codec<std::vector<T>>::to_value(records);
}

}  // namespace vtq::dtos
