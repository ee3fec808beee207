/*
 * Builds the SQL of a list request as text that only grows, beside a vector of the values for its
 * placeholders. Each filter method appends at most one term and pushes its values in the order the
 * '?' are written, so binding and the debug text can pair them by position alone. Nothing already
 * written is revised, so the filters must come first, then the ORDER BY, then the LIMIT.
 * write_list prepares and binds the result, runs it and returns the rows as one text.
 */
#include "datas/dao/list_statement.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <limits>

#include "datas/entity/table_naming.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

constexpr std::uint64_t kI64Max =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::string literal(const SqlValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
    if (const auto* b = std::get_if<SqlBool>(&v)) return b->value ? "TRUE" : "FALSE";
    return db::sql_quote(std::get<std::string>(v));
}

}  // namespace

// The first term writes WHERE and later ones AND, so a method with nothing to add must return
// before this call or it leaves a dangling keyword.
void ListStatement::begin_term() {
    sql_ += has_where_ ? " AND " : " WHERE ";
    has_where_ = true;
}

// The table's name is held as a view, so its storage must outlive the statement.
void ListStatement::column(std::string_view name) {
    entity::write_quoted(sql_, table_, entity::kDoubleQuotes);
    sql_ += '.';
    entity::write_quoted(sql_, name, entity::kDoubleQuotes);
}

void ListStatement::where_equal(std::string_view name, SqlValue value) {
    begin_term();
    column(name);
    sql_ += " = ?";
    values_.push_back(std::move(value));
}

void ListStatement::where_not_equal(std::string_view name, SqlValue value) {
    begin_term();
    column(name);
    sql_ += " <> ?";
    values_.push_back(std::move(value));
}

void ListStatement::where_test(SqlTest test) {
    begin_term();
    // A fragment is copied as it stands, without quoting or a table name; a '?' inside it would
    // take the value meant for the next placeholder.
    if (test.fragment.empty()) {
        column(test.column);
    } else {
        sql_ += test.fragment;
    }
    sql_ += ' ';
    sql_ += test.op;
    sql_ += " ?";
    values_.push_back(std::move(test.value));
}

void ListStatement::where_any(std::vector<SqlTest> tests, bool parenthesised) {
    // An empty group adds no term at all, so it filters nothing.
    if (tests.empty()) return;
    begin_term();
    if (parenthesised) sql_ += '(';
    for (std::size_t i = 0; i < tests.size(); ++i) {
        if (i != 0) sql_ += " OR ";
        if (tests[i].fragment.empty()) {
            column(tests[i].column);
        } else {
            sql_ += tests[i].fragment;
        }
        sql_ += ' ';
        sql_ += tests[i].op;
        sql_ += " ?";
        values_.push_back(std::move(tests[i].value));
    }
    if (parenthesised) sql_ += ')';
}

void ListStatement::where_never() {
    begin_term();
    sql_ += "? = ?";
    values_.emplace_back(std::int64_t{1});
    values_.emplace_back(std::int64_t{2});
}

void ListStatement::where_in(std::string_view name, std::vector<SqlValue> values) {
    // An empty list adds no filter here; a caller for whom it means that no row matches has to
    // call where_never instead.
    if (values.empty()) return;
    begin_term();
    column(name);
    sql_ += " IN (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql_ += i == 0 ? "?" : ", ?";
        values_.push_back(std::move(values[i]));
    }
    sql_ += ')';
}

void ListStatement::order_by(const std::optional<std::string>& sort_column,
                             const std::optional<std::string>& sort_direction,
                             std::span<const SortChoice> choices, std::string_view fallback) {
    std::string_view chosen = fallback;
    bool ascending = false;
    if (sort_column) {
        if (!sort_direction) panic(kSortDirectionMissing);
        for (const SortChoice& c : choices) {
            // There is no break: if two choices share a text the later one wins, and an unknown
            // text leaves the fallback in place.
            if (*sort_column == c.text) chosen = c.column;
        }
        ascending = *sort_direction == "asc";
    }
    sql_ += " ORDER BY ";
    column(chosen);
    sql_ += ascending ? " ASC" : " DESC";
}

std::optional<Page> ListStatement::page_of(const std::optional<bool>& paginated,
                                           const std::optional<std::uint64_t>& page_size,
                                           const std::optional<std::uint64_t>& page_number) {
    if (!paginated.value_or(false)) return std::nullopt;
    const std::uint64_t size = page_size.value_or(10);
    const std::uint64_t number = page_number.value_or(1);
    if (size == 0) panic(kPageSizeZero);
    // Page 0 has no index; a size or offset that does not fit the database's integer would
    // otherwise wrap into some other page.
    if (number == 0 || size > kI64Max) panic(kPageOutOfRange);
    const std::uint64_t index = number - 1;
    // Divides instead of multiplying, so the test itself cannot wrap: with size 2 and index 2^62
    // the quotient is 1, and 2 > 1 panics. Page 1 has index 0 and skips the division. Size 10 and
    // page 3 pass and give offset 20.
    if (index != 0 && size > kI64Max / index) panic(kPageOutOfRange);
    return Page{static_cast<std::int64_t>(size), static_cast<std::int64_t>(size * index)};
}

void ListStatement::limit(const Page& page) {
    sql_ += " LIMIT ? OFFSET ?";
    values_.emplace_back(page.limit);
    values_.emplace_back(page.offset);
}

std::string ListStatement::debug_text() const {
    // Identifiers are double-quoted names without '?', so every '?' is a placeholder.
    std::string out;
    out.reserve(sql_.size() + 16 * values_.size());
    std::size_t next = 0;
    for (char c : sql_) {
        // The scan runs over the SQL and not over the output, so a '?' inside a substituted text
        // value is not replaced in turn.
        if (c == '?' && next < values_.size()) {
            out += literal(values_[next++]);
        } else {
            out += c;
        }
    }
    return out;
}

void ListStatement::print_debug() const {
    std::string line = "Generated SQL Query: " + debug_text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::expected<db::Statement, db::DbErr> ListStatement::prepare(db::Connection& conn,
                                                               db::DbErr::Kind kind) const {
    auto stmt = conn.prepare_cached(sql_, kind);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // The values are read from the member and left unchanged, so one ListStatement can be prepared
    // more than once.
    bind_sql_values(*stmt, values_);
    return stmt;
}

std::expected<std::string, db::DbErr> write_list(db::Connection& conn,
                                                 const ListStatement& statement,
                                                 const entity::AnswerShape& shape) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    std::string out;
    auto done = entity::write_rows(*stmt, shape, out);
    // When writing fails partway, whatever text was collected is dropped and only the error is
    // returned.
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
}

void bind_sql_values(db::Statement& stmt, std::span<const SqlValue> values) {
    // SQLite numbers parameters from 1, so values[0] goes to the first '?'.
    int i = 1;
    for (const SqlValue& v : values) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            stmt.bind(i, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            stmt.bind(i, *d);
        } else if (const auto* b = std::get_if<SqlBool>(&v)) {
            stmt.bind(i, b->value ? 1 : 0);
        } else {
            stmt.bind(i, std::string_view(std::get<std::string>(v)));
        }
        ++i;
    }
}

}  // namespace vtq::dao
