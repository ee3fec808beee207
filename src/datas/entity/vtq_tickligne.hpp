#pragma once
// The ticket line table VTQ_TICKLIGNE, described once: its 83 columns in table order with their
// kinds, presence in the stored record, kinds in the wire record VtqTickItemLigneDto and the rule
// by which a received line fills each column. Lines are read back only as wire records
// (dtos/vtq_tick_item_ligne_dto) and written only from change sets built from received lines
// (ticket_ligne_change_set).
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

enum class VtqTickLigneColumn : std::uint8_t {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"
};

inline constexpr std::span<const ColumnDesc> kVtqTickLigneDesc = tables::vtq_tickligne.lines;
inline constexpr std::size_t kVtqTickLigneColumnCount = kVtqTickLigneDesc.size();

VTQ_TABLE_NAMING(vtq_tickligne, VtqTickLigneColumn, tables::vtq_tickligne.name(), kVtqTickLigneDesc)

constexpr std::array<VtqTickLigneColumn, kVtqTickLigneColumnCount> vtq_tickligne_columns() {
    return all_columns<VtqTickLigneColumn, kVtqTickLigneColumnCount>();
}

constexpr ColumnDef vtq_tickligne_column_def(VtqTickLigneColumn c) {
    return column_def(kVtqTickLigneDesc[static_cast<std::size_t>(c)]);
}

struct VtqTickLigne {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickLigne&) const = default;
};

struct VtqTickLigneChangeSet {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickligne.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickLigneChangeSet&) const = default;
};

// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickligne_change_set_get(const VtqTickLigneChangeSet& cs, VtqTickLigneColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickligne_change_set_take(VtqTickLigneChangeSet& cs, VtqTickLigneColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickligne_primary_key_name();

// Traits for the statement builders.
struct VtqTickLigneTable {
    using Column = VtqTickLigneColumn;
    using Record = VtqTickLigne;
    using ChangeSet = VtqTickLigneChangeSet;
    static constexpr std::string_view kName = vtq_tickligne_table_name;
    static constexpr const auto& kColumns = kVtqTickLigneDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickligne_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickligne_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct VtqTickItemLigneDto;
// Reads the 83 columns under prefix + name, each optional: NULL and a missing column are absent,
// a value of another storage class fails the row; a boolean is false for 0, true otherwise.
std::expected<VtqTickItemLigneDto, db::DbErr> vtq_tickligne_dto_from_row(const db::Row& row,
                                                                         std::string_view prefix);
}  // namespace vtq::dtos
