#pragma once
// An in-memory database and one-row selects built from a table's description, so that each
// reader test states only the columns that matter to it.
#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/row.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/column_desc.hpp"

namespace vtq::entity::testing {

class MemoryDb {
  public:
    MemoryDb() {
        db::OpenOptions options;
        options.create = true;
        auto conn = db::Connection::open(":memory:", options);
        if (!conn) throw std::runtime_error(conn.error().display());
        conn_ = std::move(*conn);
    }
    db::Connection& conn() { return *conn_; }
    void exec(std::string_view sql) {
        auto done = conn_->execute_script(sql);
        ASSERT_TRUE(done) << done.error().display();
    }

  private:
    std::unique_ptr<db::Connection> conn_;
};

// The SQL expression of a column in a test row; std::nullopt leaves the column out.
using Overrides = std::map<std::string, std::optional<std::string>, std::less<>>;

// A plain value of each kind: 1, 1.5 and 'x'.
inline std::string sample_value(const ColumnDesc& c) {
    switch (c.kind()) {
        case ValueKind::Int32:
            return "1";
        case ValueKind::Decimal:
            return "1.5";
        case ValueKind::Text:
            return "'x'";
    }
    return "NULL";
}

// SELECT <expr> AS "<prefix><NAME>", ... with every described column in order.
inline std::string row_select(std::span<const ColumnDesc> columns, const Overrides& overrides = {},
                              std::string_view fill = {}, std::string_view prefix = {}) {
    std::string sql;
    for (const ColumnDesc& c : columns) {
        std::string expr = fill.empty() ? sample_value(c) : std::string(fill);
        if (auto it = overrides.find(c.name); it != overrides.end()) {
            if (!it->second) continue;
            expr = *it->second;
        }
        sql += sql.empty() ? "SELECT " : ", ";
        sql += expr + " AS \"" + std::string(prefix) + std::string(c.name) + "\"";
    }
    return sql.empty() ? "SELECT 1 AS \"nothing\"" : sql;
}

// The record that `reader(row, prefix)` reads from the first row of `sql`.
template <class Reader>
auto read_one(db::Connection& conn, const std::string& sql, Reader&& reader,
              std::string_view prefix = {}) {
    auto stmt = conn.prepare(sql, db::DbErr::Kind::Query);
    if (!stmt) throw std::runtime_error(stmt.error().display() + " in " + sql);
    auto r = db::read_first_row(*stmt, [&](const db::Row& row) { return reader(row, prefix); });
    if (!r)
        return decltype(reader(std::declval<const db::Row&>(), prefix))(std::unexpected(r.error()));
    if (!*r) throw std::runtime_error("no row: " + sql);
    return decltype(reader(std::declval<const db::Row&>(), prefix))(std::move(**r));
}

// The displayed text of a read's error, or "" when it succeeded.
template <class T>
std::string error_text(const std::expected<T, db::DbErr>& r) {
    return r ? std::string() : r.error().display();
}

}  // namespace vtq::entity::testing
