#pragma once
// The ticket header table VTQ_TICKENTETE, described once: its 89 columns in table order with
// their kinds and presence in the stored record. From this list come the column enumeration and
// names, the stored record VtqTickEntete, the change-tracking record through which headers are
// inserted and updated, and (in dtos/) the list record VtqTickItemEnteteDto.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::db {
class Row;
}

namespace vtq::entity {

enum class VtqTickEnteteColumn : std::uint8_t {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"
};

inline constexpr std::span<const ColumnDesc> kVtqTickEnteteDesc = tables::vtq_tickentete.lines;
inline constexpr std::size_t kVtqTickEnteteColumnCount = kVtqTickEnteteDesc.size();

VTQ_TABLE_NAMING(vtq_tickentete, VtqTickEnteteColumn, tables::vtq_tickentete.name(),
                 kVtqTickEnteteDesc)

// The header module calls the text form "to_text".
inline std::string vtq_tickentete_table_to_text() { return vtq_tickentete_table_text(); }
inline std::string vtq_tickentete_column_to_text(VtqTickEnteteColumn c) {
    return vtq_tickentete_column_text(c);
}

// Column iteration: ID first, ZSYNCAGENTUP_FEEDID last.
constexpr std::array<VtqTickEnteteColumn, kVtqTickEnteteColumnCount> vtq_tickentete_columns() {
    return all_columns<VtqTickEnteteColumn, kVtqTickEnteteColumnCount>();
}

struct VtqTickEntete {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickEntete&) const = default;
};

// Reads the 89 columns under prefix + name; the first failing read is the result.
std::expected<VtqTickEntete, db::DbErr> vtq_tickentete_model_from_row(const db::Row& row,
                                                                      std::string_view prefix);

struct VtqTickEnteteTracked {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_TRACKED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqTickEnteteTracked&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickEnteteTracked vtq_tickentete_into_tracked(VtqTickEntete record);
// The column's change with a copy of its value.
ColumnChange vtq_tickentete_tracked_get(const VtqTickEnteteTracked& cs, VtqTickEnteteColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickentete_tracked_take(VtqTickEnteteTracked& cs, VtqTickEnteteColumn c);

// Traits for the statement builders.
struct VtqTickEnteteTable {
    using Column = VtqTickEnteteColumn;
    using Record = VtqTickEntete;
    using ChangeSet = VtqTickEnteteTracked;
    static constexpr std::string_view kName = vtq_tickentete_table_name;
    static constexpr const auto& kColumns = kVtqTickEnteteDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickentete_tracked_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) { return vtq_tickentete_tracked_take(cs, c); }
};

}  // namespace vtq::entity

// The row reader of the wire record lives here, with the table's other readers.
namespace vtq::dtos {
struct VtqTickItemEnteteDto;
// Reads the 89 columns under prefix + name, each optional: NULL and a missing column are
// absent, a value of another storage class fails the row.
std::expected<VtqTickItemEnteteDto, db::DbErr> vtq_tickentete_dto_from_row(const db::Row& row,
                                                                           std::string_view prefix);
}  // namespace vtq::dtos
