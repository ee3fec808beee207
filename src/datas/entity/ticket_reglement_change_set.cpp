#include "datas/entity/ticket_reglement_change_set.hpp"

#include <utility>

#include "dtos/vtq_tick_item_reglement_dto.hpp"

namespace vtq::entity {

VtqTickReglementChangeSet ticket_reglement_change_set(dtos::VtqTickItemReglementDto wire) {
    VtqTickReglementChangeSet cs;
    VTQ_TICKREGLEMENT_COLUMNS(VTQ_CHANGE_FROM_WIRE)
    return cs;
}

}  // namespace vtq::entity
