/*
 * Turns a received payment into a change set by expanding the table's column list, so a column
 * added to that list is filled here too.
 */
#include "datas/entity/ticket_reglement_change_set.hpp"

#include <utility>

#include "dtos/vtq_tick_item_reglement_dto.hpp"

namespace vtq::entity {

VtqTickReglementChangeSet ticket_reglement_change_set(dtos::VtqTickItemReglementDto wire) {
    VtqTickReglementChangeSet cs;

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"

    return cs;
}

}  // namespace vtq::entity
