/*
 * Moves duplicate rows between the database and memory: a row becomes a stored or a wire record,
 * and a stored record becomes a change set read column by column. Its expansions share one .def
 * list, so enumerators, fields and switch cases stay in step when a column is added. The two row
 * readers use separate field lists and differ in what they demand of a row.
 */
#include "datas/entity/vtq_tickduplicata.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"

namespace vtq::entity {

namespace {

// The stored record's fields, for its row reader: kept out of the header, which most units
// include without reading rows.
#define VTQ_RECORD VtqTickDuplicata
constexpr auto kVtqTickDuplicataFields = json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

}  // namespace

std::expected<VtqTickDuplicata, db::DbErr> vtq_tickduplicata_model_from_row(
    const db::Row& row, std::string_view prefix) {
    return read_record(row, prefix, kVtqTickDuplicataFields);
}

// Taking the record by value lets a caller move it in and avoid copying its texts.
VtqTickDuplicataChangeSet vtq_tickduplicata_into_change_set(VtqTickDuplicata record) {
    VtqTickDuplicataChangeSet cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_CHANGE_UNCHANGED
#include "datas/entity/expand.hpp"

    return cs;
}

ColumnChange vtq_tickduplicata_change_set_get(const VtqTickDuplicataChangeSet& cs,
                                              VtqTickDuplicataColumn c) {
    using Col = VtqTickDuplicataColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // The cases come from the list that makes the enumeration, so its values 0 to 32 return above;
    // a cast 33 would be undefined behaviour.
    std::unreachable();
}

// Taking the same column twice gives its value once, then a change that is not set; use get when
// the value is needed again.
ColumnChange vtq_tickduplicata_change_set_take(VtqTickDuplicataChangeSet& cs,
                                               VtqTickDuplicataColumn c) {
    using Col = VtqTickDuplicataColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

std::vector<std::string> vtq_tickduplicata_primary_key_name() {
    return {std::string(kVtqTickDuplicataDesc.front().name)};
}

}  // namespace vtq::entity

namespace vtq::dtos {

// This list leaves out two of the 33 columns, so a row without ID can be read here although the
// stored reader rejects it.
std::expected<VtqTickItemDuplicataDto, db::DbErr> vtq_tickduplicata_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemDuplicataDtoFields);
}

}  // namespace vtq::dtos
