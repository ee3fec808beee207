/*
 * Runs built statements on the caller's connection and hands database failures back as values.
 * execute covers a single statement, execute_rows a batch of one-row inserts inside a transaction.
 * The other functions find, compare or delete stored rows: append_same_columns writes the column
 * comparison for both stored_row_is and same_stored_rows, and first_column_keys collects the keys
 * that piece_row_keys and same_stored_rows select. Those working on cached statements reset them
 * after stepping, so that no read stays open on the connection.
 */
#include "datas/dao/statement_run.hpp"

#include <algorithm>

#include "datas/db/transaction.hpp"

namespace vtq::dao {

std::expected<void, db::DbErr> execute(db::Connection& conn, const entity::BoundStatement& s,
                                       bool cached) {
    auto stmt = cached ? conn.prepare_cached(s.sql, db::DbErr::Kind::Exec)
                       : conn.prepare(s.sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    entity::bind_values(*stmt, s.values);
    return stmt->run();
}

std::expected<std::uint64_t, db::DbErr> execute_rows(db::Connection& conn,
                                                     const entity::RowInsert& insert) {
    const int limit = conn.variable_limit();
    // The limit is checked against the values of all rows together, although the normal path below
    // binds only one row at a time; a batch that is too long therefore fails before any row is
    // written.
    if (insert.values.size() > static_cast<std::size_t>(limit)) {
        // More values than one statement of all the rows may bind: that statement is what the
        // callers know, and the database's own refusal of it is the answer.
        entity::BoundStatement all{insert.sql, insert.values};
        // From head_size on, the one-row text holds just its tuple of placeholders, which is
        // repeated for the other rows.
        const std::string_view tuple = std::string_view(insert.sql).substr(insert.head_size);
        // Starts at 1 because insert.sql already carries the first tuple: 12 values of width 3 are
        // 4 rows, so 3 tuples are added.
        for (std::size_t r = 1; r < insert.values.size() / insert.width; ++r) {
            all.sql += ", ";
            all.sql += tuple;
        }
        if (auto done = execute(conn, all, false); !done) return std::unexpected(done.error());
        return static_cast<std::uint64_t>(conn.changes());
    }
    // Every error return below leaves before commit, which is what makes the batch all or none.
    // stmt is declared after tx and so is destroyed before it.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto stmt = conn.prepare_cached(insert.sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::uint64_t stored = 0;
    const std::span<const entity::ColumnValue> all(insert.values);
    for (std::size_t at = 0; at < all.size(); at += insert.width) {
        // The number of values must be a multiple of width: 12 values of width 3 are bound as the
        // slices at 0, 3, 6 and 9.
        entity::bind_values(*stmt, all.subspan(at, insert.width));
        if (auto done = stmt->run(); !done) return std::unexpected(std::move(done.error()));
        // changes() tells only of the latest statement, so it is added up after each run; a row
        // that the database did not store adds 0.
        stored += static_cast<std::uint64_t>(conn.changes());
        stmt->reset();
    }
    if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
    return stored;
}

namespace {

// Appends ` WHERE "c" IS ? AND ...` (or ` AND ...` after `where`) for each column that `changes`
// sets or keeps, from `first` on, and the values to bind.
void append_same_columns(std::string& sql, std::vector<entity::ColumnValue>& values,
                         std::span<const entity::ColumnDesc> columns,
                         const std::vector<entity::ColumnChange>& changes, std::size_t first,
                         bool where) {
    for (std::size_t c = first; c < columns.size() && c < changes.size(); ++c) {
        // A skipped column adds neither a placeholder nor a value, which keeps the two in step.
        // With A and C set and B not set, the text is ` WHERE "A" IS ? AND "C" IS ?` with two
        // values.
        if (changes[c].state == entity::ChangeState::NotSet || !columns[c].is_column()) continue;
        sql += where ? " AND \"" : " WHERE \"";
        where = true;
        sql += columns[c].name;
        sql += "\" IS ?";
        values.push_back(changes[c].value);
    }
}

// Steps every row of `stmt` (bound), its first column read as a key; the statement reset after.
std::expected<std::vector<std::int32_t>, db::DbErr> first_column_keys(db::Statement& stmt) {
    std::vector<std::int32_t> keys;
    for (;;) {
        auto more = stmt.step();
        if (!more) {
            stmt.reset();
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) break;
        // Read as 64 bits and narrowed, so the keys of these tables must fit in 32.
        keys.push_back(static_cast<std::int32_t>(stmt.column_int64(0)));
    }
    stmt.reset();
    return keys;
}

}  // namespace

std::expected<std::vector<std::int32_t>, db::DbErr> piece_row_keys(db::Connection& conn,
                                                                   std::string_view table,
                                                                   std::string_view key_column,
                                                                   std::string_view piece_column,
                                                                   std::string_view piece) {
    const std::string key(key_column);
    // The order matters to replace_piece_rows, which pairs the first key with the first new row,
    // the second with the second, and so on. The names are put into the text as they stand; only
    // piece is bound.
    const std::string sql = "SELECT \"" + key + "\" FROM \"" + std::string(table) + "\" WHERE \"" +
                            std::string(piece_column) + "\" = ? ORDER BY \"" + key + "\"";
    auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, piece);
    return first_column_keys(*stmt);
}

std::expected<bool, db::DbErr> stored_row_is(db::Connection& conn, std::string_view table,
                                             std::span<const entity::ColumnDesc> columns,
                                             const std::vector<entity::ColumnChange>& changes,
                                             std::int32_t key) {
    // Starts at 1 because column 0 is the key, which may be left unset and is dealt with below.
    for (std::size_t c = 1; c < columns.size() && c < changes.size(); ++c) {
        if (columns[c].is_column() && changes[c].state == entity::ChangeState::NotSet)
            return false;  // the insert would store the column's default: not compared here
    }
    std::string sql = "SELECT 1 FROM \"" + std::string(table) + "\" WHERE \"" +
                      std::string(columns.front().name) + "\" = ?";
    // The looked-up key is the first placeholder, so its value must be in the list before
    // append_same_columns adds the others.
    std::vector<entity::ColumnValue> values{std::optional<std::int32_t>(key)};
    const bool key_given = !changes.empty() &&
                           changes.front().state != entity::ChangeState::NotSet &&
                           !entity::is_null(changes.front().value);
    // A key given in changes is compared as well: looking up key 7 for a row that carries key 9
    // asks for both and finds nothing. Otherwise the comparison starts at column 1.
    append_same_columns(sql, values, columns, changes, key_given ? 0 : 1, true);
    auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    entity::bind_values(*stmt, values);
    auto row = stmt->step();
    // The step's result is already held in row, so the reset can come before the error check and
    // serve both outcomes.
    stmt->reset();
    if (!row) return std::unexpected(std::move(row.error()));
    return *row;
}

std::expected<void, db::DbErr> delete_piece_rows_after(db::Connection& conn, std::string_view table,
                                                       std::string_view key_column,
                                                       std::string_view piece_column,
                                                       std::string_view piece, std::int32_t after) {
    const std::string sql = "DELETE FROM \"" + std::string(table) + "\" WHERE \"" +
                            std::string(piece_column) + "\" = ? AND \"" + std::string(key_column) +
                            "\" > ?";
    auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, piece);
    // The bound is strict: with stored keys 4, 5 and 9 and only the first row kept, after is 4,
    // and 5 and 9 go.
    stmt->bind(2, std::int64_t{after});
    auto done = stmt->run();
    stmt->reset();
    return done;
}

std::expected<std::vector<std::int32_t>, db::DbErr> same_stored_rows(
    db::Connection& conn, std::string_view table, std::span<const entity::ColumnDesc> columns,
    const std::vector<entity::ColumnChange>& changes) {
    const std::string key(columns.front().name);
    std::string sql = "SELECT \"" + key + "\" FROM \"" + std::string(table) + "\"";
    std::vector<entity::ColumnValue> values;
    // Starts at column 0 with no WHERE written yet, so a key that the create sets itself is
    // compared too.
    append_same_columns(sql, values, columns, changes, 0, false);
    // Ascending keys make the choice of a match predictable: stored_same_row takes the lowest, and
    // without_stored_rows the lowest that no earlier record of the batch has taken.
    sql += " ORDER BY \"" + key + "\"";
    // The look-up belongs to the create: its failure is told as the create's own.
    auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    entity::bind_values(*stmt, values);
    return first_column_keys(*stmt);
}

}  // namespace vtq::dao
