#pragma once
// The compact writers of the list answers: an array of records, each an object whose keys come
// in the order of its key table (not sorted), every key present; an absent decimal is 0.0, any
// other absent field null. Written straight into the answer's buffer, no value tree in between.
#include <string>
#include <vector>

#include "datas/entity/vtq_zticktrace.hpp"
#include "dtos/wire_json.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace vtq::dtos {

// Appends [record,record,...] to `out`; an empty list gives [].
template <json::DescribedRecord T>
void item_dto_list_to_json(const std::vector<T>& records, std::string& out) {
    json::JsonWriter w(out);
    w.begin_array();
    for (const T& record : records) json::write_record(w, record);
    w.end_array();
}

// One trace-journal record, TRACE_GID first.
void vtq_zticktrace_model_to_json(const entity::VtqZTickTrace& record, std::string& out);

}  // namespace vtq::dtos

// Written only; the name serves no message.
template <>
struct vtq::json::RecordDescription<vtq::entity::VtqZTickTrace> {
    static constexpr std::string_view name = "VtqZTickTrace";
    static constexpr auto fields = vtq::dtos::json_fields(vtq::entity::kVtqZTickTraceFields);
};
