#pragma once
// The body of the Z-closing request: the cash desk and the session being closed, both required
// texts (null is a wrong-kind value, not an absent one).
#include <string>
#include <string_view>
#include <tuple>

#include "json/record.hpp"

namespace vtq::dtos {

struct CashdeskZClosingDto {
    std::string MD_CAISSE;
    std::string MD_CAISSE_SESSION;
    bool operator==(const CashdeskZClosingDto&) const = default;
};

}  // namespace vtq::dtos

template <>
struct vtq::json::RecordDescription<vtq::dtos::CashdeskZClosingDto> {
    using T = vtq::dtos::CashdeskZClosingDto;
    static constexpr std::string_view name = "CashdeskZClosingDto";
    static constexpr std::tuple fields{field("MD_CAISSE", &T::MD_CAISSE),
                                       field("MD_CAISSE_SESSION", &T::MD_CAISSE_SESSION)};
};
