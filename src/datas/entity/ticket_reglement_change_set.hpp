#pragma once
// A received ticket payment shaped for storage: every column set from the wire field of the same
// name, by the write rule that the table's description gives it (the key left to the database
// when the payment has none, N_DEVISE_ENABLE as 1/0, everything else as received).
#include "datas/entity/vtq_tickreglement.hpp"

namespace vtq::dtos {
struct VtqTickItemReglementDto;
}

namespace vtq::entity {

// Consumes the payment: its texts move into the change set. Never fails.
VtqTickReglementChangeSet ticket_reglement_change_set(dtos::VtqTickItemReglementDto wire);

}  // namespace vtq::entity
