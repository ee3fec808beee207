/*
 * Derives column lists from the entity table descriptions, where a column's history mark decides
 * whether it is left out, retyped or moved. created_shape does this for creation, and
 * rebuilt_tickligne_shape edits its result. added_column and tickcurrentpiece_v7_3_shape read the
 * description directly.
 */
#include "datas/migrations/schema_shapes.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace vtq::migrations::schema {

namespace {

ColumnDef as_created(const entity::ColumnDesc& c) {
    SqlType type = c.history == entity::History::IntegerIn72 ? SqlType{SqlKind::Integer} : c.sql;
    return {c.name, type, c.null, c.dflt};
}

bool is_created(const entity::ColumnDesc& c) {
    return c.is_column() && c.history != entity::History::Added;
}

}  // namespace

TableDef created_shape(const entity::TableDesc& table) {
    TableDef out{table.name(), {}};
    bool swap_with_next = false;
    for (const entity::ColumnDesc& c : table.lines) {
        if (!is_created(c)) continue;
        out.columns.push_back(as_created(c));
        // For A, B, C with B marked CreatedAfterNext, B is pushed and sets the flag, then C is
        // pushed and swapped, giving A, C, B. Columns that are not created skip the loop body, so
        // the flag survives them.
        if (swap_with_next) std::swap(out.columns.end()[-2], out.columns.end()[-1]);
        swap_with_next = c.history == entity::History::CreatedAfterNext;
    }
    return out;
}

ColumnDef added_column(const entity::TableDesc& table, std::string_view column) {
    const entity::ColumnDesc* c = table.find(column);
    // A column that is unknown, or that the creating module already makes, is a mistake in the
    // calling code, hence a logic_error.
    if (c == nullptr || c->history != entity::History::Added)
        throw std::logic_error("no added column " + std::string(column));
    return {c->name, c->sql, Nullability::Null, Default::None};
}

TableDef rebuilt_tickligne_shape() {
    TableDef out = created_shape(entity::tables::vtq_tickligne);
    // Index 0 is the key, which keeps its definition as created.
    for (std::size_t i = 1; i < out.columns.size(); ++i) {
        ColumnDef& c = out.columns[i];
        c.type = entity::tables::vtq_tickligne.find(c.name)->sql;
        if (c.null != Nullability::Unstated) {
            c.null = Nullability::Null;
            c.dflt = Default::None;
        }
    }
    return out;
}

TableDef tickcurrentpiece_v7_3_shape() {
    TableDef out{entity::tables::vtq_tickcurrentpiece.name(), {}};
    for (const entity::ColumnDesc& c : entity::tables::vtq_tickcurrentpiece.lines) {
        if (!is_created(c) || c.history == entity::History::Only72) continue;
        out.columns.push_back(
            {c.name, entity::SqlType{SqlKind::Varchar, 100}, Nullability::NotNull});
    }
    return out;
}

}  // namespace vtq::migrations::schema
