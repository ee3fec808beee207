#include "datas/entity/vtq_tickligne.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"

namespace vtq::entity {

ColumnChange vtq_tickligne_change_set_get(const VtqTickLigneChangeSet& cs, VtqTickLigneColumn c) {
    using Col = VtqTickLigneColumn;
    switch (c) { VTQ_TICKLIGNE_COLUMNS(VTQ_CHANGE_GET_CASE) }
    std::unreachable();
}

ColumnChange vtq_tickligne_change_set_take(VtqTickLigneChangeSet& cs, VtqTickLigneColumn c) {
    using Col = VtqTickLigneColumn;
    switch (c) { VTQ_TICKLIGNE_COLUMNS(VTQ_CHANGE_TAKE_CASE) }
    std::unreachable();
}

std::vector<std::string> vtq_tickligne_primary_key_name() {
    return {std::string(kVtqTickLigneDesc.front().name)};
}

}  // namespace vtq::entity
