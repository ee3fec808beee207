#pragma once
// The two statements by which the sync-down replaces a reference table, for every described table
// alike: the DELETE of every row, and the INSERT of the new rows in chunks of 100, one multi-row
// statement per chunk. Names come from the table's description; every value is bound. Neither
// opens a transaction: the caller encloses the pair.
#include <cstddef>
#include <expected>
#include <optional>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/sync_rows.hpp"
#include "datas/entity/table_desc.hpp"

namespace vtq::dao {

// Rows per INSERT statement, the same for every table.
inline constexpr std::size_t kSyncChunk = 100;

// DELETE FROM "T", without a condition.
std::expected<void, db::DbErr> delete_all_items(db::Connection& conn,
                                                const entity::TableDesc& table);

// The INSERTs of one table, fed rows as they come: each full chunk goes through one statement
// prepared at the first one, a shorter last chunk through a statement of its own. Neither goes
// into the connection's cache, which serves the routes' small statements.
class ChunkInserter {
  public:
    explicit ChunkInserter(db::Connection& conn) : conn_(conn) {}
    // Rows [first, first + count) of `rows` in one statement; count is at most kSyncChunk.
    std::expected<void, db::DbErr> insert(const entity::SyncRows& rows, std::size_t first,
                                          std::size_t count);

  private:
    db::Connection& conn_;
    std::optional<db::Statement> full_;
};

// The rows in their order, cut into chunks of kSyncChunk (the last one holding the rest), one
// INSERT per chunk naming the rows' columns; the first failing chunk ends it with its error and
// the chunks after it are not sent. No row: nothing is sent.
std::expected<void, db::DbErr> insert_items(db::Connection& conn, const entity::SyncRows& rows);

}  // namespace vtq::dao
