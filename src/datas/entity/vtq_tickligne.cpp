/*
 * Gives out the columns of a ticket line's change set by enumerator and reads line rows back as
 * wire records. Both switches are expanded from the .def list that also makes the enumeration.
 * There is no reader for the stored record, as lines come back only in wire form.
 */
#include "datas/entity/vtq_tickligne.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"
#include "dtos/vtq_tick_item_ligne_dto.hpp"

namespace vtq::entity {

ColumnChange vtq_tickligne_change_set_get(const VtqTickLigneChangeSet& cs, VtqTickLigneColumn c) {
    using Col = VtqTickLigneColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    // Valid columns are 0 to 82 and have returned above; a value cast from outside that range is
    // undefined behaviour.
    std::unreachable();
}

// The change set is not const here because the value leaves it; a later get of that column finds
// it not set.
ColumnChange vtq_tickligne_change_set_take(VtqTickLigneChangeSet& cs, VtqTickLigneColumn c) {
    using Col = VtqTickLigneColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_CHANGE_TAKE_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

std::vector<std::string> vtq_tickligne_primary_key_name() {
    // Relies on the key being the first line of the table's description.
    return {std::string(kVtqTickLigneDesc.front().name)};
}

}  // namespace vtq::entity

namespace vtq::dtos {

std::expected<VtqTickItemLigneDto, db::DbErr> vtq_tickligne_dto_from_row(const db::Row& row,
                                                                         std::string_view prefix) {
    return entity::read_record(row, prefix, kVtqTickItemLigneDtoFields);
}

}  // namespace vtq::dtos
