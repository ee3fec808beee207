#pragma once
// Running the statements that the entity layer builds: bound, stepped, rows read by a record
// reader. Every function works on the connection of the job it is called from.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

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
