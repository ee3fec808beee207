#pragma once
// The pieces-in-progress table VTQ_TICKCURRENTPIECE, described once: its 7 columns in table
// order with their kinds and presence in the stored record.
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

enum class VtqTickCurrentPieceColumn : std::uint8_t {

#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"

};

inline constexpr std::span<const ColumnDesc> kVtqTickCurrentPieceDesc =
    tables::vtq_tickcurrentpiece.lines;
inline constexpr std::size_t kVtqTickCurrentPieceColumnCount = kVtqTickCurrentPieceDesc.size();

VTQ_TABLE_NAMING(vtq_tickcurrentpiece, VtqTickCurrentPieceColumn,
                 tables::vtq_tickcurrentpiece.name(), kVtqTickCurrentPieceDesc)

constexpr std::array<VtqTickCurrentPieceColumn, kVtqTickCurrentPieceColumnCount>
vtq_tickcurrentpiece_columns() {
    return all_columns<VtqTickCurrentPieceColumn, kVtqTickCurrentPieceColumnCount>();
}

constexpr ColumnDef vtq_tickcurrentpiece_column_def(VtqTickCurrentPieceColumn c) {
    return column_def(kVtqTickCurrentPieceDesc[static_cast<std::size_t>(c)]);
}

struct VtqTickCurrentPiece {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickCurrentPiece&) const = default;
};

// Reads the 7 columns under prefix + name; ID is required, the texts optional.
std::expected<VtqTickCurrentPiece, db::DbErr> vtq_tickcurrentpiece_model_from_row(
    const db::Row& row, std::string_view prefix);

struct VtqTickCurrentPieceChangeSet {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickCurrentPieceChangeSet&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickCurrentPieceChangeSet vtq_tickcurrentpiece_into_change_set(VtqTickCurrentPiece record);
// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickcurrentpiece_change_set_get(const VtqTickCurrentPieceChangeSet& cs,
                                                 VtqTickCurrentPieceColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickcurrentpiece_change_set_take(VtqTickCurrentPieceChangeSet& cs,
                                                  VtqTickCurrentPieceColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickcurrentpiece_primary_key_name();

// Traits for the statement builders.
struct VtqTickCurrentPieceTable {
    using Column = VtqTickCurrentPieceColumn;
    using Record = VtqTickCurrentPiece;
    using ChangeSet = VtqTickCurrentPieceChangeSet;
    static constexpr std::string_view kName = vtq_tickcurrentpiece_table_name;
    static constexpr const auto& kColumns = kVtqTickCurrentPieceDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickcurrentpiece_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickcurrentpiece_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct VtqTickCurrentPieceItemDto;
// Reads the 7 columns under prefix + name, each optional.
std::expected<VtqTickCurrentPieceItemDto, db::DbErr> vtq_tickcurrentpiece_dto_from_row(
    const db::Row& row, std::string_view prefix);
}  // namespace vtq::dtos
