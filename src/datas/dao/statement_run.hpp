#pragma once
// Running the statements that the entity layer builds: bound, stepped, rows read by a record
// reader. Every function works on the connection of the job it is called from.
#include <cstdint>
#include <expected>
#include <optional>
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

// Which of `values` the text column `column` of `table` already holds: how a repeated create
// knows the records it stored the first time. Empty values are never looked up.
std::expected<std::unordered_set<std::string>, db::DbErr> stored_texts(
    db::Connection& conn, std::string_view table, std::string_view column,
    const std::vector<std::string>& values);

// `rows` (change sets of `Table`) without those whose text column `pk` (a record's own
// identifier, set by the conversion from the wire) is already stored, in their order. A list
// longer than one statement may bind is kept whole: it fails whole, as it always has.
template <class Table, class Rows>
std::expected<Rows, db::DbErr> without_stored_pk_ids(db::Connection& conn, Rows rows,
                                                     std::string_view pk) {
    const auto limit =
        static_cast<std::size_t>(sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    if (rows.size() * (Table::kColumns.size() - 1) > limit) return rows;
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.PK_ID.value.value_or(std::string()));
    auto stored = stored_texts(conn, Table::kName, pk, ids);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (stored->empty()) return rows;
    Rows fresh;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!stored->contains(ids[i])) fresh.push_back(std::move(rows[i]));
    }
    return fresh;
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
