#include "datas/entity/ticket_ligne_change_set.hpp"

#include <utility>

#include "dtos/vtq_tick_item_ligne_dto.hpp"

namespace vtq::entity {

VtqTickLigneChangeSet ticket_ligne_change_set(dtos::VtqTickItemLigneDto wire) {
    VtqTickLigneChangeSet cs;
    VTQ_TICKLIGNE_COLUMNS(VTQ_CHANGE_FROM_WIRE)
    return cs;
}

}  // namespace vtq::entity
