#pragma once
// The filter of a list request on one text column: the column is the key that holds the filter,
// `value` the text compared with it and `operator` the comparison. Both keys are required. The
// operator is read from "eq" / "ne" or from the one-key objects {"eq": null} / {"ne": null}.
#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.hpp"

namespace vtq::dtos {

enum class FilterOperator { eq, ne };

struct FilterDto {
    std::string value;
    FilterOperator op = FilterOperator::eq;  // the key "operator"
    bool operator==(const FilterDto&) const = default;
};

}  // namespace vtq::dtos

template <>
struct vtq::json::EnumDescription<vtq::dtos::FilterOperator> {
    static constexpr std::array<std::string_view, 2> names{"eq", "ne"};
    static constexpr std::array values{vtq::dtos::FilterOperator::eq,
                                       vtq::dtos::FilterOperator::ne};
};

template <>
struct vtq::json::RecordDescription<vtq::dtos::FilterDto> {
    using T = vtq::dtos::FilterDto;
    static constexpr std::string_view name = "FilterDto";
    static constexpr std::tuple fields{field("value", &T::value), field("operator", &T::op)};
};
