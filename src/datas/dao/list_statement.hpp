#pragma once
// The statement of a list request on one table: filter terms with bound values, one ORDER BY
// term, optional paging, and the text that the debug print shows with the values in place.
// Identifiers come from the compiled-in table descriptions only; every value is a parameter.
//
// The faults of a request that a list cannot run with (SORT_COLUMN without SORT_DIRECTION, a page
// size of 0, a page or offset beyond the signed 64-bit range) are panics: the request ends with
// the 500 answer and no statement runs.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/answer_writer.hpp"

namespace vtq::dao {

// A boolean filter value: bound as the integer 1 or 0, shown as TRUE or FALSE.
struct SqlBool {
    bool value;
    bool operator==(const SqlBool&) const = default;
};

using SqlValue = std::variant<std::int64_t, double, std::string, SqlBool>;

// One comparison of a condition: "T"."column" <op> ?, or a fixed SQL fragment in place of the
// qualified column.
struct SqlTest {
    std::string_view column;
    std::string_view op;  // "=", "<=", "LIKE" ...
    SqlValue value;
    std::string_view fragment = {};  // when set, written instead of the column
};

// One choice of a sort column: the exact request text and the column it selects.
struct SortChoice {
    std::string_view text;
    std::string_view column;
};

struct Page {
    std::int64_t limit = 0;
    std::int64_t offset = 0;
};

inline constexpr const char* kPageSizeZero = "page_size should not be zero";
inline constexpr const char* kPageOutOfRange =
    "page number or page size out of range: pages count from 1 and LIMIT and OFFSET must fit in "
    "a signed 64-bit integer";
inline constexpr const char* kSortDirectionMissing = "SORT_DIRECTION is required with SORT_COLUMN";

class ListStatement {
  public:
    // `select` is the statement's start: SELECT <columns> FROM "T" (or DELETE FROM "T").
    ListStatement(std::string select, std::string_view table)
        : sql_(std::move(select)), table_(table) {}

    // "T"."column" = ?, joined with AND in call order.
    void where_equal(std::string_view column, SqlValue value);
    void where_not_equal(std::string_view column, SqlValue value);
    // "T"."column" IN (?, ...); nothing for an empty list.
    void where_in(std::string_view column, std::vector<SqlValue> values);

    // One comparison as a term of the AND.
    void where_test(SqlTest test);
    // Comparisons joined with OR as one term of the AND, between parentheses when
    // `parenthesised` (the caller knows whether other terms stand beside it).
    void where_any(std::vector<SqlTest> tests, bool parenthesised);
    // ? = ? with 1 and 2: a term that no row meets.
    void where_never();

    // ORDER BY "T"."column" ASC|DESC: the column that SORT_COLUMN names exactly among `choices`,
    // else `fallback`; ascending only for exactly "asc". Without SORT_COLUMN, `fallback`
    // descending and SORT_DIRECTION unread; with it and without SORT_DIRECTION, a panic.
    void order_by(const std::optional<std::string>& sort_column,
                  const std::optional<std::string>& sort_direction,
                  std::span<const SortChoice> choices, std::string_view fallback);

    // Paging from a request's PAGINATED, PAGESIZE (default 10) and PAGENUMBER (from 1, default
    // 1); nullopt unless PAGINATED is true. Panics on the faults above; the product is checked.
    static std::optional<Page> page_of(const std::optional<bool>& paginated,
                                       const std::optional<std::uint64_t>& page_size,
                                       const std::optional<std::uint64_t>& page_number);
    void limit(const Page& page);

    // The statement so far with every bound value written in place as an SQL literal.
    std::string debug_text() const;
    // Writes "Generated SQL Query: <debug_text>" as one line on standard output.
    void print_debug() const;

    const std::string& sql() const { return sql_; }
    const std::vector<SqlValue>& values() const { return values_; }

    // Prepares (cached: the texts of a list repeat) and binds every value.
    std::expected<db::Statement, db::DbErr> prepare(db::Connection& conn,
                                                    db::DbErr::Kind kind) const;

  private:
    void begin_term();
    void column(std::string_view name);

    std::string sql_;
    std::string_view table_;
    std::vector<SqlValue> values_;
    bool has_where_ = false;
};

// Runs the statement and writes its rows straight into one JSON array in the given shape.
std::expected<std::string, db::DbErr> write_list(db::Connection& conn,
                                                 const ListStatement& statement,
                                                 const entity::AnswerShape& shape);

// Binds values 1..n of `stmt` in order.
void bind_sql_values(db::Statement& stmt, std::span<const SqlValue> values);

}  // namespace vtq::dao
