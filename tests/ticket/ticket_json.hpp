/*
 * Turns filled DTOs into the JSON text that a test sends as a request body. The single-record
 * functions convert a record with its DTO's own to_value function and serialize the result, while
 * the batch functions go through array_json, which first gathers such values in one array. No
 * state is kept between calls.
 */
#pragma once
// The ticket records as the page posts them: the JSON text of one record or of a batch.
#include <string>
#include <vector>

#include "dtos/vtq_tick_item_dto.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"
#include "dtos/vtq_tick_item_entete_dto.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"
#include "json/value.hpp"

namespace vtq::test {

template <class T, class F>
std::string array_json(const std::vector<T>& records, F to_value) {
    // Starting from an explicit array makes an empty vector a JSON array too, not null; the
    // records keep the order of the vector.
    json::Value a = json::Value::array();
    for (const auto& r : records) a.push_back(to_value(r));
    return json::to_json_text(a);
}
inline std::string header_json(const dtos::VtqTickItemEnteteDto& h) {
    return json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(h));
}
inline std::string lines_json(const std::vector<dtos::VtqTickItemLigneDto>& lines) {
    return array_json(lines, dtos::vtq_tick_item_ligne_dto_to_value);
}
inline std::string payments_json(const std::vector<dtos::VtqTickItemReglementDto>& payments) {
    return array_json(payments, dtos::vtq_tick_item_reglement_dto_to_value);
}
inline std::string payment_json(const dtos::VtqTickItemReglementDto& p) {
    return json::to_json_text(dtos::vtq_tick_item_reglement_dto_to_value(p));
}
inline std::string duplicata_json(const dtos::VtqTickItemDuplicataDto& d) {
    return json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(d));
}
inline std::string ticket_json(const dtos::VtqTickItemDto& ticket) {
    return json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket));
}

}  // namespace vtq::test
