#pragma once
// The duplicate table VTQ_TICKDUPLICATA, described once: its 33 columns in table order with
// their declared kinds, presence in the stored record and kinds in the wire record.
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

enum class VtqTickDuplicataColumn : std::uint8_t {

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"

};

inline constexpr std::span<const ColumnDesc> kVtqTickDuplicataDesc =
    tables::vtq_tickduplicata.lines;
inline constexpr std::size_t kVtqTickDuplicataColumnCount = kVtqTickDuplicataDesc.size();

VTQ_TABLE_NAMING(vtq_tickduplicata, VtqTickDuplicataColumn, tables::vtq_tickduplicata.name(),
                 kVtqTickDuplicataDesc)

constexpr std::array<VtqTickDuplicataColumn, kVtqTickDuplicataColumnCount>
vtq_tickduplicata_columns() {
    return all_columns<VtqTickDuplicataColumn, kVtqTickDuplicataColumnCount>();
}

constexpr ColumnDef vtq_tickduplicata_column_def(VtqTickDuplicataColumn c) {
    return column_def(kVtqTickDuplicataDesc[static_cast<std::size_t>(c)]);
}

struct VtqTickDuplicata {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickDuplicata&) const = default;
};

// Reads the 33 columns under prefix + name; ID and ZSYNCUP_FLAG are required, the others optional.
std::expected<VtqTickDuplicata, db::DbErr> vtq_tickduplicata_model_from_row(
    const db::Row& row, std::string_view prefix);

struct VtqTickDuplicataChangeSet {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickDuplicataChangeSet&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickDuplicataChangeSet vtq_tickduplicata_into_change_set(VtqTickDuplicata record);
// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickduplicata_change_set_get(const VtqTickDuplicataChangeSet& cs,
                                              VtqTickDuplicataColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickduplicata_change_set_take(VtqTickDuplicataChangeSet& cs,
                                               VtqTickDuplicataColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickduplicata_primary_key_name();

// Traits for the statement builders.
struct VtqTickDuplicataTable {
    using Column = VtqTickDuplicataColumn;
    using Record = VtqTickDuplicata;
    using ChangeSet = VtqTickDuplicataChangeSet;
    static constexpr std::string_view kName = vtq_tickduplicata_table_name;
    static constexpr const auto& kColumns = kVtqTickDuplicataDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickduplicata_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickduplicata_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct VtqTickItemDuplicataDto;
// Reads the 31 columns under prefix + name, each optional; ID and MD_CAISSIER are never read.
std::expected<VtqTickItemDuplicataDto, db::DbErr> vtq_tickduplicata_dto_from_row(
    const db::Row& row, std::string_view prefix);
}  // namespace vtq::dtos
