#pragma once
// A whole ticket on the wire: its header, its lines and its payments, all three keys required
// (null refused for each); either list may be empty and keeps the order it was sent in.
#include <string_view>
#include <tuple>
#include <vector>

#include "dtos/vtq_tick_item_entete_dto.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace vtq::dtos {

struct VtqTickItemDto {
    VtqTickItemEnteteDto ENTETE;
    std::vector<VtqTickItemLigneDto> LIGNES;
    std::vector<VtqTickItemReglementDto> REGLEMENTS;
    bool operator==(const VtqTickItemDto&) const = default;
};

// {"ENTETE": header object, "LIGNES": [line objects], "REGLEMENTS": [payment objects]}.
json::Value vtq_tick_item_dto_to_value(const VtqTickItemDto& ticket);

}  // namespace vtq::dtos

template <>
struct vtq::json::RecordDescription<vtq::dtos::VtqTickItemDto> {
    using T = vtq::dtos::VtqTickItemDto;
    static constexpr std::string_view name = "VtqTickItemDto";
    static constexpr std::tuple fields{field("ENTETE", &T::ENTETE), field("LIGNES", &T::LIGNES),
                                       field("REGLEMENTS", &T::REGLEMENTS)};
};
