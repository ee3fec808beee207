#pragma once
// The duplicate table VTQ_TICKDUPLICATA, described once: its 33 columns in table order with
// their declared kinds, presence in the stored record and kinds in the wire record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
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

// X(NAME, TYPE, PRESENCE, WIRE, RULE): see column_desc.hpp. The wire record VtqTickItemDuplicataDto
// carries neither ID nor MD_CAISSIER.
#define VTQ_TICKDUPLICATA_COLUMNS(X)                             \
    X(ID, Integer, Required, None, None)                         \
    X(DUP_PIECE_INTERNAL, String, Optional, Text, None)          \
    X(MD_SITEGID, String, Optional, Text, None)                  \
    X(MD_CAISSE, String, Optional, Text, None)                   \
    X(MD_CAISSE_LIB, String, Optional, Text, None)               \
    X(MD_CAISSIERGID, String, Optional, Text, None)              \
    X(MD_CAISSIER, String, Optional, None, None)                 \
    X(MD_CAISSIER_LIB, String, Optional, Text, None)             \
    X(MD_CAISSE_SESSION, String, Optional, Text, None)           \
    X(MD_LOCALGID, String, Optional, Text, None)                 \
    X(MD_DATE_CREATION, String, Optional, Text, None)            \
    X(DUP_DATE, String, Optional, Text, None)                    \
    X(DUP_DATE_UTC, String, Optional, Text, None)                \
    X(DUP_NUMIMP, Integer, Optional, Int32, None)                \
    X(DO_PIECE_INTERNAL, String, Optional, Text, None)           \
    X(DO_TYPE_OP, String, Optional, Text, None)                  \
    X(DO_DATE, String, Optional, Text, None)                     \
    X(DUP_MOTIF, Integer, Optional, Int32, None)                 \
    X(DUP_MOTIF_LIB, String, Optional, Text, None)               \
    X(DUP_MOTIF_AUTRE, String, Optional, Text, None)             \
    X(VTQ_APP_VERSION, String, Optional, Text, None)             \
    X(DUP_PIECE_INTERNAL_PREVIOUS, String, Optional, Text, None) \
    X(DUP_SIGNATURE_OFFLINE, Integer, Optional, Int32, None)     \
    X(DUP_SIGNATURE_DATETIME, String, Optional, Text, None)      \
    X(DUP_SIGNATURE_REPORT, Integer, Optional, Int32, None)      \
    X(DUP_SIGNATURE, String, Optional, Text, None)               \
    X(DUP_SIGNATURE_PREVIOUS, String, Optional, Text, None)      \
    X(DUP_SIGNATURE_DATA, Text, Optional, Text, None)            \
    X(ZSYNCUP_FLAG, Integer, Required, Int32, None)              \
    X(ZSYNCUP_STATUS, String, Optional, Text, None)              \
    X(ZSYNCUP_ERROR_MESSAGE, String, Optional, Text, None)       \
    X(ZSYNCUP_DATETIME, String, Optional, Text, None)            \
    X(ZSYNCUP_FEEDID, String, Optional, Text, None)

namespace vtq::entity {

enum class VtqTickDuplicataColumn : std::uint8_t {
    VTQ_TICKDUPLICATA_COLUMNS(VTQ_COLUMN_ENUMERATOR)
};

inline constexpr std::array kVtqTickDuplicataDesc = {VTQ_TICKDUPLICATA_COLUMNS(VTQ_COLUMN_DESC)};
inline constexpr std::size_t kVtqTickDuplicataColumnCount = kVtqTickDuplicataDesc.size();

VTQ_TABLE_NAMING(vtq_tickduplicata, VtqTickDuplicataColumn, "VTQ_TICKDUPLICATA",
                 kVtqTickDuplicataDesc)

constexpr std::array<VtqTickDuplicataColumn, kVtqTickDuplicataColumnCount>
vtq_tickduplicata_columns() {
    return all_columns<VtqTickDuplicataColumn, kVtqTickDuplicataColumnCount>();
}

constexpr ColumnDef vtq_tickduplicata_column_def(VtqTickDuplicataColumn c) {
    return column_def(kVtqTickDuplicataDesc[static_cast<std::size_t>(c)]);
}

struct VtqTickDuplicata {
    VTQ_TICKDUPLICATA_COLUMNS(VTQ_STORED_FIELD)
    bool operator==(const VtqTickDuplicata&) const = default;
};

#define VTQ_RECORD VtqTickDuplicata
inline constexpr auto kVtqTickDuplicataFields =
    std::tuple{VTQ_TICKDUPLICATA_COLUMNS(VTQ_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 33 columns under prefix + name; ID and ZSYNCUP_FLAG are required, the others optional.
std::expected<VtqTickDuplicata, db::DbErr> vtq_tickduplicata_model_from_row(
    const db::Row& row, std::string_view prefix);

struct VtqTickDuplicataChangeSet {
    VTQ_TICKDUPLICATA_COLUMNS(VTQ_TRACKED_FIELD)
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
