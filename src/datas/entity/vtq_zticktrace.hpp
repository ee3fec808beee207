#pragma once
// The trace journal VTQ_ZTICKTRACE, described once: its 20 columns in table order. Its record
// VtqZTickTrace is also what the trace query answers; nothing in the back end writes the table.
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

enum class VtqZTickTraceColumn : std::uint8_t {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_zticktrace.def"
#define COL VTQ_COLUMN_ENUMERATOR
#include "datas/entity/expand.hpp"
};

inline constexpr std::span<const ColumnDesc> kVtqZTickTraceDesc = tables::vtq_zticktrace.lines;
inline constexpr std::size_t kVtqZTickTraceColumnCount = kVtqZTickTraceDesc.size();

VTQ_TABLE_NAMING(vtq_zticktrace, VtqZTickTraceColumn, tables::vtq_zticktrace.name(),
                 kVtqZTickTraceDesc)

constexpr std::array<VtqZTickTraceColumn, kVtqZTickTraceColumnCount> vtq_zticktrace_columns() {
    return all_columns<VtqZTickTraceColumn, kVtqZTickTraceColumnCount>();
}

struct VtqZTickTrace {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_zticktrace.def"
#define COL VTQ_STORED_FIELD
#include "datas/entity/expand.hpp"

    bool operator==(const VtqZTickTrace&) const = default;
};

#define VTQ_RECORD VtqZTickTrace
inline constexpr auto kVtqZTickTraceFields = ::vtq::json::FieldTuple{
#define VTQ_DEF_FILE "datas/entity/tables/vtq_zticktrace.def"
#define COL VTQ_FIELD_REF
#include "datas/entity/expand.hpp"
};
#undef VTQ_RECORD

// Reads the 20 columns under prefix + name, every one optional.
std::expected<VtqZTickTrace, db::DbErr> vtq_zticktrace_from_row(const db::Row& row,
                                                                std::string_view prefix);

}  // namespace vtq::entity
