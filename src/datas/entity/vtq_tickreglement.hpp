#pragma once
// The ticket payment table VTQ_TICKREGLEMENT, described once: its 35 columns in the record's
// order with their kinds, presence in the stored record, kinds in the wire record
// VtqTickItemReglementDto and the rule by which a received payment fills each column.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::entity {

enum class VtqTickReglementColumn : std::uint8_t {

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"

};

inline constexpr std::span<const ColumnDesc> kVtqTickReglementDesc =
    tables::vtq_tickreglement.lines;
inline constexpr std::size_t kVtqTickReglementColumnCount = kVtqTickReglementDesc.size();

VTQ_TABLE_NAMING(vtq_tickreglement, VtqTickReglementColumn, tables::vtq_tickreglement.name(),
                 kVtqTickReglementDesc)

constexpr std::array<VtqTickReglementColumn, kVtqTickReglementColumnCount>
vtq_tickreglement_columns() {
    return all_columns<VtqTickReglementColumn, kVtqTickReglementColumnCount>();
}

struct VtqTickReglement {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickReglement&) const = default;
};

// Reads the 35 columns under prefix + name; ID is required, the others optional.
std::expected<VtqTickReglement, db::DbErr> vtq_tickreglement_model_from_row(
    const db::Row& row, std::string_view prefix);

struct VtqTickReglementChangeSet {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickreglement.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickReglementChangeSet&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickReglementChangeSet vtq_tickreglement_into_change_set(VtqTickReglement record);
// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickreglement_change_set_get(const VtqTickReglementChangeSet& cs,
                                              VtqTickReglementColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickreglement_change_set_take(VtqTickReglementChangeSet& cs,
                                               VtqTickReglementColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickreglement_primary_key_name();

// Traits for the statement builders.
struct VtqTickReglementTable {
    using Column = VtqTickReglementColumn;
    using Record = VtqTickReglement;
    using ChangeSet = VtqTickReglementChangeSet;
    static constexpr std::string_view kName = vtq_tickreglement_table_name;
    static constexpr const auto& kColumns = kVtqTickReglementDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickreglement_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickreglement_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct VtqTickItemReglementDto;
// Reads the 35 columns under prefix + name, each optional: NULL and a missing column are absent,
// a value of another storage class fails the row.
std::expected<VtqTickItemReglementDto, db::DbErr> vtq_tickreglement_dto_from_row(
    const db::Row& row, std::string_view prefix);
}  // namespace vtq::dtos
