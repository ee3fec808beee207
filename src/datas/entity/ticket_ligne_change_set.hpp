#pragma once
// A received ticket line shaped for storage: every column set from the wire field of the same
// name, by the write rule that the table's description gives it (the key left to the database
// when the line has none, 0 for the absent integers that must not stay NULL, booleans as 1/0).
#include "datas/entity/vtq_tickligne.hpp"

namespace vtq::dtos {
struct VtqTickItemLigneDto;
}

namespace vtq::entity {

// Consumes the line: its texts move into the change set. Never fails.
VtqTickLigneChangeSet ticket_ligne_change_set(dtos::VtqTickItemLigneDto wire);

}  // namespace vtq::entity
