#pragma once
// The SELECT, INSERT and UPDATE statements of a described table, built from its description and
// its change sets. Identifiers come from the compiled-in descriptions, written in double quotes;
// every value goes to a bound parameter. Every statement names its columns, so a table whose
// physical column order differs from the record's is read and written all the same.
//
// A table's traits (each entity module defines one) give:
//   Column, ChangeSet           the column enumeration and the change set type
//   kName, kColumns             the table's name and its column descriptions in record order
//   get(const ChangeSet&, Column), take(ChangeSet&, Column)  -> ColumnChange
// The key is the first column.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"

namespace vtq::entity {

// A statement text with its values in placeholder order.
struct BoundStatement {
    std::string sql;
    std::vector<ColumnValue> values;
};

// Binds values 1..n: integers as INTEGER, decimals as REAL, texts as TEXT, absent as NULL.
void bind_values(db::Statement& stmt, std::span<const ColumnValue> values);

// Prepares a statement (uncached: insert texts vary with their row count) and binds its values.
std::expected<db::Statement, db::DbErr> prepare_bound(db::Connection& conn,
                                                      const BoundStatement& statement,
                                                      db::DbErr::Kind kind);

// The same INSERT as a statement of one row, run once for each row (dao::execute_rows): its text
// does not vary with the row count, so it is prepared once and kept. `values` holds the rows one
// after the other, `width` values each.
struct RowInsert {
    std::string sql;
    std::size_t head_size = 0;  // sql = head + one row's "(?, ...)"
    std::size_t width = 0;
    std::vector<ColumnValue> values;
};
// INSERT INTO "T" ("A", "B") VALUES (?, ?), (?, ?) ...: `rows` value tuples of the columns.
std::string insert_values_sql(std::string_view table, std::span<const ColumnDesc* const> columns,
                              std::size_t rows);

// The refusal of an update whose change set does not hold the key.
inline constexpr const char* kUpdateWithoutKey = "Failed to get primary key from model";

namespace detail {

// "T"."A", "T"."B", ... in description order.
std::string select_list(std::string_view table, std::span<const ColumnDesc> columns);
// SELECT <list> FROM "T"
std::string select_all(std::string_view table, std::span<const ColumnDesc> columns);
// rows[r][c]: the change of column c in row r. Each statement binds at most `max_variables`
// values (0: all rows in one statement), but at least one row; every statement names the
// columns that any row of the whole list sets. None for no row.
std::vector<BoundStatement> build_inserts(std::string_view table,
                                          std::span<const ColumnDesc> columns,
                                          std::vector<std::vector<ColumnChange>> rows,
                                          std::size_t max_variables);
// The columns named as build_inserts names them, one row's placeholders. None for no row.
std::optional<RowInsert> build_row_insert(std::string_view table,
                                          std::span<const ColumnDesc> columns,
                                          std::vector<std::vector<ColumnChange>> rows);
// changes[c] for every column, the key first. nullopt when no column but the key is set.
std::expected<std::optional<BoundStatement>, db::DbErr> build_update(
    std::string_view table, std::span<const ColumnDesc> columns, std::vector<ColumnChange> changes);

template <class Table, class F>
void for_each_column(F&& f) {
    for (std::size_t i = 0; i < Table::kColumns.size(); ++i) {
        f(static_cast<typename Table::Column>(i));
    }
}

// Every column of every change set, taken in column order.
template <class Table>
std::vector<std::vector<ColumnChange>> take_all(std::span<typename Table::ChangeSet> rows) {
    std::vector<std::vector<ColumnChange>> changes;
    changes.reserve(rows.size());
    for (auto& row : rows) {
        auto& out = changes.emplace_back();
        out.reserve(Table::kColumns.size());
        for_each_column<Table>([&](auto c) { out.push_back(Table::take(row, c)); });
    }
    return changes;
}

}  // namespace detail

// SELECT of every column, qualified by the table, from the table; callers append their clauses.
template <class Table>
const std::string& select_all_sql() {
    static const std::string sql = detail::select_all(Table::kName, Table::kColumns);
    return sql;
}

// The read-back of one row by its integer key.
template <class Table>
BoundStatement select_by_key(std::int32_t key) {
    std::string sql = select_all_sql<Table>();
    sql += " WHERE \"";
    sql += Table::kName;
    sql += "\".\"";
    sql += Table::kColumns.front().name;
    sql += "\" = ?";
    return {std::move(sql), {ColumnValue(std::optional<std::int32_t>(key))}};
}

// One INSERT of many rows, taking every column of every change set in column order. A column is
// named when any row sets it (set or unchanged); a row that does not set a named column writes
// NULL there (the next key, for the key). No row gives nullopt: there is nothing to insert. The
// change sets are left with every column not set.
template <class Table>
std::optional<BoundStatement> insert_statement(std::span<typename Table::ChangeSet> rows) {
    auto statements =
        detail::build_inserts(Table::kName, Table::kColumns, detail::take_all<Table>(rows), 0);
    if (statements.empty()) return std::nullopt;
    return std::move(statements.front());
}

template <class Table>
std::optional<BoundStatement> insert_statement(typename Table::ChangeSet& row) {
    return insert_statement<Table>(std::span<typename Table::ChangeSet>(&row, 1));
}

// The same insert as one statement of one row, run once per row.
template <class Table>
std::optional<RowInsert> row_insert(std::span<typename Table::ChangeSet> rows) {
    return detail::build_row_insert(Table::kName, Table::kColumns, detail::take_all<Table>(rows));
}

// The same insert cut into statements that each bind at most `max_variables` values (SQLite
// refuses a statement with more), so that a ticket with many lines still goes in; each statement
// names the same columns as the single statement would. Run them in one transaction when the
// rows must go in together.
template <class Table>
std::vector<BoundStatement> insert_statements(std::span<typename Table::ChangeSet> rows,
                                              std::size_t max_variables) {
    return detail::build_inserts(Table::kName, Table::kColumns, detail::take_all<Table>(rows),
                                 max_variables);
}

// The change of each of the row's columns, in the table's order, with copies of the values.
template <class Table>
std::vector<ColumnChange> column_changes(const typename Table::ChangeSet& row) {
    std::vector<ColumnChange> changes;
    changes.reserve(Table::kColumns.size());
    detail::for_each_column<Table>([&](auto c) { changes.push_back(Table::get(row, c)); });
    return changes;
}

// UPDATE of the set columns (never the key) of the row whose key is the first change, which must
// be set or unchanged; `changes` holds every column's, in the table's order (column_changes).
// nullopt when no column is set: there is nothing to write.
template <class Table>
std::expected<std::optional<BoundStatement>, db::DbErr> update_statement(
    std::vector<ColumnChange> changes) {
    return detail::build_update(Table::kName, Table::kColumns, std::move(changes));
}

// The same from a change set, which is left as it was.
template <class Table>
std::expected<std::optional<BoundStatement>, db::DbErr> update_statement(
    const typename Table::ChangeSet& row) {
    return update_statement<Table>(column_changes<Table>(row));
}

// The names of the key's columns, as a new list.
template <class Table>
std::vector<std::string> primary_key_names() {
    return {std::string(Table::kColumns.front().name)};
}

}  // namespace vtq::entity
