/*
 * Turns column descriptions and change sets into SQL text with ? placeholders plus a list of
 * values, then prepares and binds the result. The detail builders only assemble text and values; a
 * connection comes in at prepare_bound, which hands the values to bind_values. Binding goes purely
 * by position, so a builder must push values in the order in which it writes their placeholders.
 * Changes and descriptions are matched by index, with the key at index 0.
 */
#include "datas/entity/statement_builder.hpp"

#include <algorithm>

#include "datas/entity/table_naming.hpp"
#include "decimal/decimal_from_real.hpp"

namespace vtq::entity {

namespace {

void qualified(std::string& sql, std::string_view table, std::string_view column) {
    write_quoted(sql, table, kDoubleQuotes);
    sql.push_back('.');
    write_quoted(sql, column, kDoubleQuotes);
}

// The absent value of a column's kind, for a row that leaves a named column unset.
ColumnValue null_of(const ColumnDesc& column) {
    // bind_values writes NULL for each of these; the switch only keeps the variant on the
    // alternative that matches the column's kind.
    switch (column.kind()) {
        case ValueKind::Int32:
            return std::optional<std::int32_t>();
        case ValueKind::Decimal:
            return std::optional<Decimal>();
        case ValueKind::Text:
            return std::optional<std::string>();
    }
    return std::optional<std::string>();
}

// INSERT INTO "T" ("A", "B") VALUES , the names given by index.
template <class NameOf>
std::string insert_head(std::string_view table, std::size_t count, NameOf name_of) {
    std::string head = "INSERT INTO ";
    write_quoted(head, table, kDoubleQuotes);
    head += " (";
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) head += ", ";
        write_quoted(head, name_of(k), kDoubleQuotes);
    }
    head += ") VALUES ";
    return head;
}

// (?, ?, ...) of `count` placeholders.
std::string values_tuple(std::size_t count) {
    std::string tuple = "(";
    for (std::size_t k = 0; k < count; ++k) tuple += k > 0 ? ", ?" : "?";
    tuple += ")";
    return tuple;
}

}  // namespace

std::string insert_values_sql(std::string_view table, std::span<const ColumnDesc* const> columns,
                              std::size_t rows) {
    std::string sql =
        insert_head(table, columns.size(), [&](std::size_t k) { return columns[k]->name; });
    const std::string tuple = values_tuple(columns.size());
    // The 2 is for the ", " separator: three rows of "(?, ?)" reserve 3 * (6 + 2) = 24 bytes
    // beyond the head and use 22.
    sql.reserve(sql.size() + rows * (tuple.size() + 2));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) sql += ", ";
        sql += tuple;
    }
    return sql;
}

void bind_values(db::Statement& stmt, std::span<const ColumnValue> values) {
    // SQLite numbers its parameters from 1, not 0.
    int i = 1;
    for (const ColumnValue& value : values) {
        std::visit(
            [&](const auto& v) {
                using V = std::remove_cvref_t<decltype(*v)>;
                // This test comes first because the branches below dereference the optional.
                if (!v) {
                    stmt.bind_null(i);
                } else if constexpr (std::is_same_v<V, std::int32_t>) {
                    stmt.bind(i, static_cast<int>(*v));
                } else if constexpr (std::is_same_v<V, Decimal>) {
                    stmt.bind(i, decimal_to_real(*v));
                } else {
                    stmt.bind(i, std::string_view(*v));
                }
            },
            value);
        ++i;
    }
}

std::expected<db::Statement, db::DbErr> prepare_bound(db::Connection& conn,
                                                      const BoundStatement& statement,
                                                      db::DbErr::Kind kind) {
    auto stmt = conn.prepare(statement.sql, kind);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    bind_values(*stmt, statement.values);
    return stmt;
}

namespace detail {

std::string select_list(std::string_view table, std::span<const ColumnDesc> columns) {
    std::string sql;
    for (const ColumnDesc& c : columns) {
        if (!c.is_column()) continue;  // a list field without a column is never selected
        // Testing the text instead of the loop index keeps a skipped first line from leaving a
        // leading comma.
        if (!sql.empty()) sql += ", ";
        qualified(sql, table, c.name);
    }
    return sql;
}

std::string select_all(std::string_view table, std::span<const ColumnDesc> columns) {
    std::string sql = "SELECT ";
    sql += select_list(table, columns);
    sql += " FROM ";
    write_quoted(sql, table, kDoubleQuotes);
    return sql;
}

// Works in two passes: the first settles which columns are named across all rows, the second cuts
// the rows into statements that share that head. Each row must hold a change for every
// description, since row[c] is not range-checked.
std::vector<BoundStatement> build_inserts(std::string_view table,
                                          std::span<const ColumnDesc> columns,
                                          std::vector<std::vector<ColumnChange>> rows,
                                          std::size_t max_variables) {
    std::vector<BoundStatement> out;
    if (rows.empty()) return out;
    std::vector<std::size_t> named;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const auto& row : rows) {
            // Unchanged counts as well as Set. The break adds a column once, so named stays in
            // ascending order. If row 0 sets columns 0 and 2 and row 1 sets only 1, named is {0,
            // 1, 2} and row 0 writes NULL for column 1.
            if (row[c].state != ChangeState::NotSet) {
                named.push_back(c);
                break;
            }
        }
    }
    // With nothing set anywhere, the key alone is named and NULL numbers each row.
    if (named.empty()) named.push_back(0);

    const std::string head =
        insert_head(table, named.size(), [&](std::size_t k) { return columns[named[k]].name; });
    const std::string tuple = values_tuple(named.size());

    // The division rounds down: 10 variables and 3 named columns give 3 rows, so 7 rows go out as
    // 3, 3 and 1. The lower bound of 1 keeps the loop advancing when a single row exceeds the
    // limit, and named holds at least one entry, so the divisor is not zero.
    const std::size_t max_rows =
        max_variables == 0 ? rows.size() : std::max<std::size_t>(1, max_variables / named.size());
    for (std::size_t first = 0; first < rows.size(); first += max_rows) {
        const std::size_t last = std::min(rows.size(), first + max_rows);
        BoundStatement& s = out.emplace_back();
        s.sql = head;
        s.values.reserve((last - first) * named.size());
        for (std::size_t r = first; r < last; ++r) {
            if (r > first) s.sql += ", ";
            s.sql += tuple;
            for (std::size_t c : named) {
                // Each change is visited once, so its value can be moved out.
                ColumnChange& change = rows[r][c];
                s.values.push_back(change.state == ChangeState::NotSet ? null_of(columns[c])
                                                                       : std::move(change.value));
            }
        }
    }
    return out;
}

std::expected<std::optional<BoundStatement>, db::DbErr> build_update(
    std::string_view table, std::span<const ColumnDesc> columns,
    std::vector<ColumnChange> changes) {
    // The empty test must precede front(). An Unchanged key is accepted, because the key only
    // locates the row; a null key would match no row with "=".
    if (changes.empty() || changes.front().state == ChangeState::NotSet ||
        is_null(changes.front().value)) {
        return std::unexpected(db::DbErr::custom(kUpdateWithoutKey));
    }
    BoundStatement out;
    out.sql = "UPDATE ";
    write_quoted(out.sql, table, kDoubleQuotes);
    out.sql += " SET ";
    bool any = false;
    for (std::size_t c = 1; c < columns.size(); ++c) {
        // Unchanged columns are skipped here, whereas an insert writes them.
        if (changes[c].state != ChangeState::Set) continue;
        if (any) out.sql += ", ";
        any = true;
        // SQLite takes only a bare column name on the left of SET, so the table qualifier appears
        // in the WHERE clause alone.
        write_quoted(out.sql, columns[c].name, kDoubleQuotes);
        out.sql += " = ?";
        out.values.push_back(std::move(changes[c].value));
    }
    if (!any) return std::nullopt;
    out.sql += " WHERE ";
    qualified(out.sql, table, columns.front().name);
    out.sql += " = ?";
    // The key goes last because its placeholder follows those of SET. With key A = 7 and B set to
    // 5, the text ends in SET "B" = ? WHERE "T"."A" = ? and the values are 5, 7.
    out.values.push_back(std::move(changes.front().value));
    return out;
}

}  // namespace detail

}  // namespace vtq::entity
