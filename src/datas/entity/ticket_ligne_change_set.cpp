/*
 * Turns a received ticket line into a change set by expanding the table's column list over the two
 * local names wire and cs.
 */
#include "datas/entity/ticket_ligne_change_set.hpp"

#include <utility>

#include "dtos/vtq_tick_item_ligne_dto.hpp"

namespace vtq::entity {

VtqTickLigneChangeSet ticket_ligne_change_set(dtos::VtqTickItemLigneDto wire) {
    VtqTickLigneChangeSet cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"

    return cs;
}

}  // namespace vtq::entity
