/*
 * Reads payment rows into the stored or the wire record, and turns a stored payment into a change
 * set that hands out its columns one by one. The .def list drives the field list, the change set's
 * filling and both switches, so a column is added there and not here. Change sets for received
 * payments are built elsewhere, from the wire record.
 */
#include "datas/entity/vtq_tickreglement.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"

namespace vtq::entity {

namespace {

// The stored record's fields, for its row reader: kept out of the header, which most units
// include without reading rows.
#define VTQ_RECORD VtqTickReglement
constexpr auto kVtqTickReglementFields = json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

}  // namespace

std::expected<VtqTickReglement, db::DbErr> vtq_tickreglement_model_from_row(
    const db::Row& row, std::string_view prefix) {
    // A failed read comes back as the DbErr in the expected, so callers must check it before using
    // the record.
    return read_record(row, prefix, kVtqTickReglementFields);
}

VtqTickReglementChangeSet vtq_tickreglement_into_change_set(VtqTickReglement record) {
    VtqTickReglementChangeSet cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
// Marks the columns as unchanged while keeping their values, so a column counts as modified only
// once a caller sets it afterwards.
#define COL VTQ_CHANGE_UNCHANGED
#include "datas/entity/expand.hpp"

    return cs;
}

ColumnChange vtq_tickreglement_change_set_get(const VtqTickReglementChangeSet& cs,
                                              VtqTickReglementColumn c) {
    using Col = VtqTickReglementColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // c has to be a real enumerator; a number cast from past the last column would end here, with
    // undefined behaviour.
    std::unreachable();
}

// Moves the value out instead of copying it, which suits a change set that is used up by one
// statement.
ColumnChange vtq_tickreglement_change_set_take(VtqTickReglementChangeSet& cs,
                                               VtqTickReglementColumn c) {
    using Col = VtqTickReglementColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

std::vector<std::string> vtq_tickreglement_primary_key_name() {
    // Copies the name into an owning string, so the result does not depend on the description's
    // storage; the key must stay the first column.
    return {std::string(kVtqTickReglementDesc.front().name)};
}

}  // namespace vtq::entity

namespace vtq::dtos {

// Uses the wire record's own field list from the dto header, so what a payment row must contain is
// decided there, not by the stored record.
std::expected<VtqTickItemReglementDto, db::DbErr> vtq_tickreglement_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemReglementDtoFields);
}

}  // namespace vtq::dtos
