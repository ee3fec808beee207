#pragma once
// The shapes in which the migration modules create and change tables, computed from the tables'
// one description each (datas/entity/tables/). A description holds a table's columns as its
// module creates them; the later changes (added columns, the 7.3 rebuild of the line table, the
// 7.3 form of the piece table) are written here as the changes they make.
#include <cstddef>
#include <string_view>
#include <vector>

#include "datas/entity/registry.hpp"

namespace vtq::migrations::schema {

using entity::Default;
using entity::Nullability;
using entity::SqlKind;
using entity::SqlType;

struct ColumnDef {
    std::string_view name;
    SqlType type;
    Nullability null;
    Default dflt = Default::None;
    constexpr bool operator==(const ColumnDef&) const = default;
};

// A table's columns in physical order. The first column is the key: PRIMARY KEY, with
// AUTOINCREMENT when it is an integer, so that an ID is never handed out twice.
struct TableDef {
    std::string_view name;
    std::vector<ColumnDef> columns;

    const ColumnDef& key() const { return columns.front(); }
};

// The table as its creating module makes it: the created columns in creation order (a column
// marked "created one place later" swaps with the next), the columns that 7.3 retyped with their
// 7.2 type; added columns are left out.
TableDef created_shape(const entity::TableDesc& table);

// The shape that an ADD COLUMN module gives the column: its type, NULL, no default.
ColumnDef added_column(const entity::TableDesc& table, std::string_view column);

// VTQ_TICKLIGNE after the 7.3 rebuild: the same names in the same order, the retyped columns
// with their current type, every column but the key nullable, defaults kept only on the columns
// that stated neither NULL nor NOT NULL.
TableDef rebuilt_tickligne_shape();

// VTQ_TICKCURRENTPIECE as the 7.3 list would create it where 7.2 had not: a text key, without
// the columns that only 7.2 has, every column varchar(100) NOT NULL.
TableDef tickcurrentpiece_v7_3_shape();

// Whether two column names denote the same column: SQLite compares them ignoring ASCII case.
constexpr bool same_column_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace vtq::migrations::schema
