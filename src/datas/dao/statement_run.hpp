#pragma once
// Running the statements that the entity layer builds: bound, stepped, rows read by a record
// reader. Every function works on the connection of the job it is called from.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/row.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/statement_builder.hpp"

namespace vtq::dao {

// Runs a statement that returns no rows (INSERT, UPDATE, DELETE): Execution errors. `cached`
// keeps the prepared statement for texts that repeat.
std::expected<void, db::DbErr> execute(db::Connection& conn, const entity::BoundStatement& s,
                                       bool cached = true);

// Runs a one-row INSERT once for each of its rows, all or none (as one statement of all the rows
// would): the count of rows stored, or the first row's error with none of them stored.
std::expected<std::uint64_t, db::DbErr> execute_rows(db::Connection& conn,
                                                     const entity::RowInsert& insert);

// The same-record rule of the creates (the web engine sends a POST again when its answer was
// lost): the keys, in ascending order, of the stored rows of `table` that hold, in every column
// the create writes (`changes[c]` set or unchanged), the value it would write there, compared by
// SQL `IS` (NULL equals NULL; a bound value takes the column's affinity). The columns the create
// leaves to the database (the key, a default) are not compared. Run in the job of the insert, so
// that no other request comes between; a failure is the create's own, an Execution error.
std::expected<std::vector<std::int32_t>, db::DbErr> same_stored_rows(
    db::Connection& conn, std::string_view table, std::span<const entity::ColumnDesc> columns,
    const std::vector<entity::ColumnChange>& changes);

// The first stored row of `Table` that is the same record as `row` (above); nullopt when none.
template <class Table>
std::expected<std::optional<std::int32_t>, db::DbErr> stored_same_row(
    db::Connection& conn, const typename Table::ChangeSet& row) {
    std::vector<entity::ColumnChange> changes;
    changes.reserve(Table::kColumns.size());
    entity::detail::for_each_column<Table>([&](auto c) { changes.push_back(Table::get(row, c)); });
    auto found = same_stored_rows(conn, Table::kName, Table::kColumns, changes);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->empty()) return std::nullopt;
    return found->front();
}

// `rows` (change sets of `Table`) without those that are already stored, in their order: each
// record takes a stored row of its own, so a batch that holds one record twice, sent again,
// stores nothing, and sent the first time stores both. A list longer than one statement may
// bind is kept whole: it fails whole, as it always has.
template <class Table, class Rows>
std::expected<Rows, db::DbErr> without_stored_rows(db::Connection& conn, Rows rows) {
    const auto limit = static_cast<std::size_t>(conn.variable_limit());
    if (rows.size() * (Table::kColumns.size() - 1) > limit) return rows;
    std::unordered_set<std::int32_t> taken;
    Rows fresh;
    for (auto& r : rows) {
        std::vector<entity::ColumnChange> changes;
        changes.reserve(Table::kColumns.size());
        entity::detail::for_each_column<Table>(
            [&](auto c) { changes.push_back(Table::get(r, c)); });
        auto found = same_stored_rows(conn, Table::kName, Table::kColumns, changes);
        if (!found) return std::unexpected(std::move(found.error()));
        bool stored = false;
        for (std::int32_t id : *found) {
            if (taken.insert(id).second) {
                stored = true;
                break;
            }
        }
        if (!stored) fresh.push_back(std::move(r));
    }
    return fresh;
}

// The keys (`key_column`), ascending, of the rows of `table` whose `piece_column` is `piece`.
std::expected<std::vector<std::int32_t>, db::DbErr> piece_row_keys(db::Connection& conn,
                                                                   std::string_view table,
                                                                   std::string_view key_column,
                                                                   std::string_view piece_column,
                                                                   std::string_view piece);

// Whether the stored row of `table` whose key is `key` holds what inserting `changes` (one per
// column, every column set) would store, compared by SQL `IS` as for the same record above; a
// key not given (NULL) is the database's to draw, so any matches it.
std::expected<bool, db::DbErr> stored_row_is(db::Connection& conn, std::string_view table,
                                             std::span<const entity::ColumnDesc> columns,
                                             const std::vector<entity::ColumnChange>& changes,
                                             std::int32_t key);

// Deletes the rows of `table` whose `piece_column` is `piece` and whose key is above `after`.
std::expected<void, db::DbErr> delete_piece_rows_after(db::Connection& conn, std::string_view table,
                                                       std::string_view key_column,
                                                       std::string_view piece_column,
                                                       std::string_view piece, std::int32_t after);

// Makes the rows of `Table` under `piece` what deleting them and inserting `rows` (by
// `insert(conn, rows)`) makes them, in the same order; but the stored rows that `rows` repeat
// from the first one on, column for column, are left as they are, with their keys, and only the
// rest is deleted and inserted. A save that adds a ticket's last line, or changes it, writes that
// line alone: the table's pages and every index entry of the others stay untouched.
template <class Table, class Rows, class Insert>
std::expected<void, db::DbErr> replace_piece_rows(db::Connection& conn,
                                                  std::string_view piece_column,
                                                  std::string_view piece, Rows rows,
                                                  Insert&& insert) {
    const std::string_view key = Table::kColumns.front().name;
    auto stored = piece_row_keys(conn, Table::kName, key, piece_column, piece);
    if (!stored) return std::unexpected(std::move(stored.error()));
    std::size_t kept = 0;
    while (kept < stored->size() && kept < rows.size()) {
        const auto changes = entity::column_changes<Table>(rows[kept]);
        auto same = stored_row_is(conn, Table::kName, Table::kColumns, changes, (*stored)[kept]);
        if (!same) return std::unexpected(std::move(same.error()));
        if (!*same) break;
        ++kept;
    }
    // Keys are drawn above every stored one: the rows inserted come after those kept.
    const std::int32_t after =
        kept == 0 ? std::numeric_limits<std::int32_t>::min() : (*stored)[kept - 1];
    if (kept < stored->size()) {
        if (auto done =
                delete_piece_rows_after(conn, Table::kName, key, piece_column, piece, after);
            !done)
            return done;
    }
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept));
    if (rows.empty()) return {};
    auto inserted = insert(conn, std::move(rows));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    return {};
}

// The row of `Table` whose key is `key`, read by `reader(row)`; nullopt when there is none.
template <class Table, class Reader>
auto read_by_key(db::Connection& conn, std::int32_t key, Reader&& reader) -> std::expected<
    std::optional<typename std::invoke_result_t<Reader&, const db::Row&>::value_type>, db::DbErr> {
    const entity::BoundStatement s = entity::select_by_key<Table>(key);
    auto stmt = conn.prepare_cached(s.sql, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    entity::bind_values(*stmt, s.values);
    return db::read_first_row(*stmt, reader);
}

// The key that the INSERT just run gave its one row, as the 32-bit key of these tables. An INSERT
// that stored nothing (a trigger of another program can make it so) fails: the connection's last
// row number would still be the previous insert's.
inline std::expected<std::int32_t, db::DbErr> inserted_key(db::Connection& conn) {
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_inserted());
    return static_cast<std::int32_t>(conn.last_insert_rowid());
}

// The message of an updated row that cannot be read back.
inline constexpr const char* kUpdatedItemMissing = "Failed to find updated item";

}  // namespace vtq::dao
