/*
 * Empties a described table and refills it from a set of rows, stopping at the first database
 * error. insert_items walks the rows chunk by chunk through one ChunkInserter, which reuses or
 * prepares the INSERT for the chunk's size, and bind_row fills its placeholders value by value.
 * The delete has to run before the inserts, since it takes every row.
 */
#include "datas/dao/reference_table_dao.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "datas/entity/statement_builder.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::dao {

namespace {

// The texts stay in the body or in the rows' own blocks until the statement has run, so they
// are bound without a copy.
void bind_row(db::Statement& stmt, int& at, std::span<const entity::SyncValue> row) {
    using Kind = entity::SyncValue::Kind;
    for (const entity::SyncValue& v : row) {
        switch (v.kind) {
            case Kind::Null:
                stmt.bind_null(at);
                break;
            case Kind::Integer:
                stmt.bind(at, v.integer);
                break;
            case Kind::Real:
                stmt.bind(at, v.real);
                break;
            case Kind::Text:
                stmt.bind_static(at, v.as_text());
                break;
        }
        // The count runs on from row to row, as the placeholders of a multi-row INSERT are
        // numbered in one sequence: with 3 columns, the second row starts at 4.
        ++at;
    }
}

}  // namespace

std::expected<void, db::DbErr> delete_all_items(db::Connection& conn,
                                                const entity::TableDesc& table) {
    std::string sql = "DELETE FROM ";
    entity::write_quoted(sql, table.name(), entity::kDoubleQuotes);
    auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->run();
}

std::expected<void, db::DbErr> ChunkInserter::insert(const entity::SyncRows& rows,
                                                     std::size_t first, std::size_t count) {
    // Declared outside the branch so that the statement of a shorter chunk lives until run; stmt
    // only points into it.
    std::optional<db::Statement> tail;
    db::Statement* stmt = nullptr;
    if (count == kSyncChunk && full_) {
        stmt = &*full_;
        // SQLite refuses new bindings on a stepped statement until it is reset. The old values
        // need no clearing, as every placeholder is bound again.
        stmt->reset();
    } else {
        auto prepared =
            conn_.prepare(entity::insert_values_sql(rows.table().name(), rows.columns(), count),
                          db::DbErr::Kind::Exec);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        auto& slot = count == kSyncChunk ? full_ : tail;
        slot.emplace(std::move(*prepared));
        stmt = &*slot;
    }
    int at = 1;
    for (std::size_t r = first; r < first + count; ++r) bind_row(*stmt, at, rows.row(r));
    return stmt->run();
}

std::expected<void, db::DbErr> insert_items(db::Connection& conn, const entity::SyncRows& rows) {
    ChunkInserter inserter(conn);
    for (std::size_t first = 0; first < rows.size(); first += kSyncChunk) {
        // 250 rows give chunks of 100, 100 and 50, starting at 0, 100 and 200.
        const std::size_t count = std::min(kSyncChunk, rows.size() - first);
        if (auto done = inserter.insert(rows, first, count); !done) return done;
    }
    return {};
}

}  // namespace vtq::dao
