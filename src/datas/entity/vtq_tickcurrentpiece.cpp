/*
 * Reads rows of the pieces-in-progress table into the stored or the wire record, and gives a
 * stored record's columns out one at a time through a change set. The functions that touch columns
 * are expanded from the same .def list as the enumeration and the structs, with COL choosing what
 * a column becomes. A stored row goes through the model reader, then into a change set, then
 * through get or take by column.
 */
#include "datas/entity/vtq_tickcurrentpiece.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/vtq_tick_current_piece_item_dto.hpp"

namespace vtq::entity {

namespace {

// The stored record's fields, for its row reader: kept out of the header, which most units
// include without reading rows.
#define VTQ_RECORD VtqTickCurrentPiece
// VTQ_RECORD must name the struct while the list is expanded; it is undefined afterwards to keep
// it out of the rest of the file.
constexpr auto kVtqTickCurrentPieceFields = json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

}  // namespace

std::expected<VtqTickCurrentPiece, db::DbErr> vtq_tickcurrentpiece_model_from_row(
    const db::Row& row, std::string_view prefix) {
    // With prefix "P_" the key is looked up as P_ID, so one row can carry several tables' columns.
    return read_record(row, prefix, kVtqTickCurrentPieceFields);
}

VtqTickCurrentPieceChangeSet vtq_tickcurrentpiece_into_change_set(VtqTickCurrentPiece record) {
    VtqTickCurrentPieceChangeSet cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_CHANGE_UNCHANGED
#include "datas/entity/expand.hpp"

    return cs;
}

ColumnChange vtq_tickcurrentpiece_change_set_get(const VtqTickCurrentPieceChangeSet& cs,
                                                 VtqTickCurrentPieceColumn c) {
    using Col = VtqTickCurrentPieceColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // Reached only when c is no enumerator, such as 7 cast to the enumeration of 7 columns (0 to
    // 6); that is undefined behaviour, not an error result.
    std::unreachable();
}

ColumnChange vtq_tickcurrentpiece_change_set_take(VtqTickCurrentPieceChangeSet& cs,
                                                  VtqTickCurrentPieceColumn c) {
    using Col = VtqTickCurrentPieceColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

std::vector<std::string> vtq_tickcurrentpiece_primary_key_name() {
    // The key is taken by position, so ID has to stay first in the .def list.
    return {std::string(kVtqTickCurrentPieceDesc.front().name)};
}

}  // namespace vtq::entity

namespace vtq::dtos {

std::expected<VtqTickCurrentPieceItemDto, db::DbErr> vtq_tickcurrentpiece_dto_from_row(
    const db::Row& row, std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickCurrentPieceItemDtoFields);
}

}  // namespace vtq::dtos
