#pragma once
// The trace journal VTQ_ZTICKTRACE, described once: its 20 columns in table order. Its record
// VtqZTickTrace is also what the trace query answers; nothing in the back end writes the table.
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

// X(NAME, TYPE, PRESENCE, WIRE, RULE): see column_desc.hpp. Every field of the record is optional,
// whatever the table declares; TRACE_GID is the key.
#define VTQ_ZTICKTRACE_COLUMNS(X)                          \
    X(TRACE_GID, String, Optional, Text, None)             \
    X(TRACE_DATEEVENT, String, Optional, Text, None)       \
    X(DO_PIECE_INTERNAL, String, Optional, Text, None)     \
    X(TRACE_EVT_DATA, String, Optional, Text, None)        \
    X(TRACE_EVT_DATA_RXDB, String, Optional, Text, None)   \
    X(USER_GID, String, Optional, Text, None)              \
    X(MD_SITEGID, String, Optional, Text, None)            \
    X(MD_SITE_LIB, String, Optional, Text, None)           \
    X(MD_CAISSE, String, Optional, Text, None)             \
    X(MD_CAISSE_LIB, String, Optional, Text, None)         \
    X(MD_CAISSIERGID, String, Optional, Text, None)        \
    X(MD_CAISSIER_LIB, String, Optional, Text, None)       \
    X(MD_CAISSE_SESSION, String, Optional, Text, None)     \
    X(MD_SITE_SESSION, String, Optional, Text, None)       \
    X(MD_LOCALGID, String, Optional, Text, None)           \
    X(ZSYNCUP_FLAG, Integer, Optional, Int32, None)        \
    X(ZSYNCUP_STATUS, String, Optional, Text, None)        \
    X(ZSYNCUP_ERROR_MESSAGE, String, Optional, Text, None) \
    X(ZSYNCUP_DATETIME, String, Optional, Text, None)      \
    X(ZSYNCUP_FEEDID, String, Optional, Text, None)

namespace vtq::entity {

enum class VtqZTickTraceColumn : std::uint8_t { VTQ_ZTICKTRACE_COLUMNS(VTQ_COLUMN_ENUMERATOR) };

inline constexpr std::array kVtqZTickTraceDesc = {VTQ_ZTICKTRACE_COLUMNS(VTQ_COLUMN_DESC)};
inline constexpr std::size_t kVtqZTickTraceColumnCount = kVtqZTickTraceDesc.size();

VTQ_TABLE_NAMING(vtq_zticktrace, VtqZTickTraceColumn, "VTQ_ZTICKTRACE", kVtqZTickTraceDesc)

constexpr std::array<VtqZTickTraceColumn, kVtqZTickTraceColumnCount> vtq_zticktrace_columns() {
    return all_columns<VtqZTickTraceColumn, kVtqZTickTraceColumnCount>();
}

struct VtqZTickTrace {
    VTQ_ZTICKTRACE_COLUMNS(VTQ_STORED_FIELD)
    bool operator==(const VtqZTickTrace&) const = default;
};

#define VTQ_RECORD VtqZTickTrace
inline constexpr auto kVtqZTickTraceFields = std::tuple{VTQ_ZTICKTRACE_COLUMNS(VTQ_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 20 columns under prefix + name, every one optional.
std::expected<VtqZTickTrace, db::DbErr> vtq_zticktrace_from_row(const db::Row& row,
                                                                std::string_view prefix);

}  // namespace vtq::entity
