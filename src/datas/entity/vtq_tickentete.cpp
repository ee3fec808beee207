/*
 * Reads ticket header rows into the stored or the wire record and feeds stored headers to the
 * statement builders as tracked columns. The .def list is expanded once for the field list, once
 * to fill the tracked record and once for each switch, so the column order and set are kept in one
 * place. Get and take are the two ways out of the tracked record.
 */
#include "datas/entity/vtq_tickentete.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/vtq_tick_item_entete_dto.hpp"

namespace vtq::entity {

namespace {

// The stored record's fields, for its row reader: kept out of the header, which most units
// include without reading rows.
#define VTQ_RECORD VtqTickEntete
// The braces deduce the tuple's type from the expanded entries, so its size follows the column
// list.
constexpr auto kVtqTickEnteteFields = json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

}  // namespace

std::expected<VtqTickEntete, db::DbErr> vtq_tickentete_model_from_row(const db::Row& row,
                                                                      std::string_view prefix) {
    return read_record(row, prefix, kVtqTickEnteteFields);
}

VtqTickEnteteTracked vtq_tickentete_into_tracked(VtqTickEntete record) {
    VtqTickEnteteTracked cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_CHANGE_UNCHANGED
#include "datas/entity/expand.hpp"

    return cs;
}

ColumnChange vtq_tickentete_tracked_get(const VtqTickEnteteTracked& cs, VtqTickEnteteColumn c) {
    using Col = VtqTickEnteteColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
// COL gets a new meaning before each expansion, so it must be defined again right before the
// include.
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // No default label stands in the switch: c must be one of the 89 enumerators, 0 to 88, or the
    // behaviour is undefined.
    std::unreachable();
}

// This changes cs, so a tracked header that must be used again, for instance in a second
// statement, should be read through get.
ColumnChange vtq_tickentete_tracked_take(VtqTickEnteteTracked& cs, VtqTickEnteteColumn c) {
    using Col = VtqTickEnteteColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

}  // namespace vtq::entity

namespace vtq::dtos {

std::expected<VtqTickItemEnteteDto, db::DbErr> vtq_tickentete_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemEnteteDtoFields);
}

}  // namespace vtq::dtos
