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
// are bound without a copy. An empty text needs a pointer that is not null to stay a text.
void bind_row(sqlite3_stmt* stmt, int& at, std::span<const entity::SyncValue> row) {
    using Kind = entity::SyncValue::Kind;
    for (const entity::SyncValue& v : row) {
        switch (v.kind) {
            case Kind::Null:
                sqlite3_bind_null(stmt, at);
                break;
            case Kind::Integer:
                sqlite3_bind_int(stmt, at, v.integer);
                break;
            case Kind::Real:
                sqlite3_bind_double(stmt, at, v.real);
                break;
            case Kind::Text:
                sqlite3_bind_text64(stmt, at, v.size ? v.text : "", v.size, SQLITE_STATIC,
                                    SQLITE_UTF8);
                break;
        }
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
    std::optional<db::Statement> tail;
    db::Statement* stmt = nullptr;
    if (count == kSyncChunk && full_) {
        stmt = &*full_;
        sqlite3_reset(stmt->raw());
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
    for (std::size_t r = first; r < first + count; ++r) bind_row(stmt->raw(), at, rows.row(r));
    return stmt->run();
}

std::expected<void, db::DbErr> insert_items(db::Connection& conn, const entity::SyncRows& rows) {
    ChunkInserter inserter(conn);
    for (std::size_t first = 0; first < rows.size(); first += kSyncChunk) {
        const std::size_t count = std::min(kSyncChunk, rows.size() - first);
        if (auto done = inserter.insert(rows, first, count); !done) return done;
    }
    return {};
}

}  // namespace vtq::dao
