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
    const int limit = sqlite3_limit(conn.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (insert.values.size() > static_cast<std::size_t>(limit)) {
        // More values than one statement of all the rows may bind: that statement is what the
        // callers know, and the database's own refusal of it is the answer.
        entity::BoundStatement all{insert.sql, insert.values};
        const std::string_view tuple = std::string_view(insert.sql).substr(insert.head_size);
        for (std::size_t r = 1; r < insert.values.size() / insert.width; ++r) {
            all.sql += ", ";
            all.sql += tuple;
        }
        if (auto done = execute(conn, all, false); !done) return std::unexpected(done.error());
        return static_cast<std::uint64_t>(conn.changes());
    }
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    auto stmt = conn.prepare_cached(insert.sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::uint64_t stored = 0;
    const std::span<const entity::ColumnValue> all(insert.values);
    for (std::size_t at = 0; at < all.size(); at += insert.width) {
        entity::bind_values(*stmt, all.subspan(at, insert.width));
        if (auto done = stmt->run(); !done) return std::unexpected(std::move(done.error()));
        stored += static_cast<std::uint64_t>(conn.changes());
        stmt->reset();
    }
    if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
    return stored;
}

std::expected<std::unordered_set<std::string>, db::DbErr> stored_texts(
    db::Connection& conn, std::string_view table, std::string_view column,
    const std::vector<std::string>& values) {
    std::unordered_set<std::string> found;
    std::vector<std::string_view> wanted;
    for (const auto& v : values) {
        if (!v.empty()) wanted.push_back(v);
    }
    // Well below the bound-variable limit; one scan of the table per chunk.
    constexpr std::size_t kChunk = 500;
    for (std::size_t at = 0; at < wanted.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, wanted.size() - at);
        std::string sql = "SELECT \"" + std::string(column) + "\" FROM \"" + std::string(table) +
                          "\" WHERE \"" + std::string(column) + "\" IN (";
        for (std::size_t i = 0; i < n; ++i) sql += i ? ", ?" : "?";
        sql += ")";
        auto stmt = conn.prepare_cached(sql, db::DbErr::Kind::Query);
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        for (std::size_t i = 0; i < n; ++i) stmt->bind(static_cast<int>(i + 1), wanted[at + i]);
        for (;;) {
            auto more = stmt->step();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            auto text = db::cell_text(stmt->raw(), 0, column);
            if (!text) return std::unexpected(std::move(text.error()));
            if (*text) found.emplace(**text);
        }
        stmt->reset();
    }
    return found;
}

}  // namespace vtq::dao
