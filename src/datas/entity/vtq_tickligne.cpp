#include "datas/entity/vtq_tickligne.hpp"

#include <utility>

#include "datas/entity/record_reader.hpp"

namespace vtq::entity {

ColumnChange vtq_tickligne_change_set_get(const VtqTickLigneChangeSet& cs, VtqTickLigneColumn c) {
    using Col = VtqTickLigneColumn;
    switch (c) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_CHANGE_GET_CASE
#include "datas/entity/expand.hpp"
    }
    std::unreachable();
}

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
    return {std::string(kVtqTickLigneDesc.front().name)};
}

}  // namespace vtq::entity
