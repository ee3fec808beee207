#pragma once
// One result row of a query, read column by column under exact names. Each typed read accepts a
// single SQLite storage class, so a decimal never comes from an INTEGER and a number never from
// a TEXT; NULL and a missing column are absent for an optional field and an error for a required
// one. The error texts reach the API's 400 answers as they are.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "decimal/decimal.hpp"
#include "json/value.hpp"

namespace vtq::db {

// The names of a result's columns, taken once per statement after its first step (SQLite may
// re-prepare a statement on that step and change them).
class ResultColumns {
  public:
    explicit ResultColumns(const Statement& stmt);

    // The index of the column named exactly `label` (bytes compared, case counts), or -1. The
    // search starts at `hint`, where the next column usually stands when a reader walks a
    // select list in its own order.
    int find(std::string_view label, int hint = 0) const;
    int size() const { return static_cast<int>(names_.size()); }

  private:
    std::vector<std::string> names_;
};

class Row {
  public:
    // `stmt` stands on a row (its last step answered true); both outlive the Row.
    Row(const Statement& stmt, const ResultColumns& columns)
        : stmt_(stmt.raw()), columns_(columns) {}

    // Required reads: a missing column and NULL are errors.
    std::expected<std::int32_t, DbErr> get_i32(std::string_view label) const;
    std::expected<std::string, DbErr> get_text(std::string_view label) const;
    std::expected<Decimal, DbErr> get_decimal(std::string_view label) const;
    // Optional reads: a missing column and NULL are absent; a value of another storage class,
    // out of range or badly encoded, is still an error.
    std::expected<std::optional<std::int32_t>, DbErr> try_i32(std::string_view label) const;
    std::expected<std::optional<std::string>, DbErr> try_text(std::string_view label) const;
    std::expected<std::optional<Decimal>, DbErr> try_decimal(std::string_view label) const;
    // 0 is false, any other INTEGER true (all 64 bits count).
    std::expected<std::optional<bool>, DbErr> try_bool(std::string_view label) const;
    // A TEXT holding one JSON document, white space around it allowed; the stored text null is a
    // present JSON null.
    std::expected<std::optional<json::Value>, DbErr> try_json(std::string_view label) const;

    // One read into a field, the read chosen by the field's type.
    std::expected<void, DbErr> read(std::string_view label, std::int32_t& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::string& out) const;
    std::expected<void, DbErr> read(std::string_view label, Decimal& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::optional<std::int32_t>& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::optional<std::string>& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::optional<Decimal>& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::optional<bool>& out) const;
    std::expected<void, DbErr> read(std::string_view label, std::optional<json::Value>& out) const;

  private:
    // The column under `label`, or -1.
    int locate(std::string_view label) const;

    sqlite3_stmt* stmt_;
    const ResultColumns& columns_;
    mutable int hint_ = 0;
};

// The label of a column: the prefix glued to the name, built only when the prefix is not empty.
class Label {
  public:
    Label(std::string_view prefix, std::string_view name) {
        if (prefix.empty()) {
            view_ = name;
        } else {
            built_.reserve(prefix.size() + name.size());
            built_.append(prefix).append(name);
            view_ = built_;
        }
    }
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    std::string_view view() const { return view_; }

  private:
    std::string built_;
    std::string_view view_;
};

// Reads of one cell of the row that a statement stands on, by its index in the result (-1: the
// result has no such column, which is absent like NULL), under the same storage-class rules and
// error texts as Row. For the writers that answer straight from the rows: a text is a view into
// the statement, valid until its next step, so nothing is copied out.
std::expected<std::optional<std::int32_t>, DbErr> cell_i32(const Statement& stmt, int i,
                                                           std::string_view label);
std::expected<std::optional<std::string_view>, DbErr> cell_text(const Statement& stmt, int i,
                                                                std::string_view label);
std::expected<std::optional<Decimal>, DbErr> cell_decimal(const Statement& stmt, int i,
                                                          std::string_view label);
std::expected<std::optional<bool>, DbErr> cell_bool(const Statement& stmt, int i,
                                                    std::string_view label);
std::expected<std::optional<json::Value>, DbErr> cell_json(const Statement& stmt, int i,
                                                           std::string_view label);

// Every row of a statement read by `reader(row)`; the first row that fails fails the whole
// list, and no record read before it is handed back.
template <class Reader>
auto read_rows(Statement& stmt, Reader&& reader)
    -> std::expected<std::vector<typename std::invoke_result_t<Reader&, const Row&>::value_type>,
                     DbErr> {
    using T = typename std::invoke_result_t<Reader&, const Row&>::value_type;
    std::vector<T> out;
    std::optional<ResultColumns> columns;
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return out;
        if (!columns) columns.emplace(stmt);
        auto record = reader(Row(stmt, *columns));
        if (!record) return std::unexpected(std::move(record.error()));
        out.push_back(std::move(*record));
    }
}

// The first row of a statement, if any, read by `reader(row)`; later rows are not stepped to.
template <class Reader>
auto read_first_row(Statement& stmt, Reader&& reader)
    -> std::expected<std::optional<typename std::invoke_result_t<Reader&, const Row&>::value_type>,
                     DbErr> {
    auto more = stmt.step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::nullopt;
    ResultColumns columns(stmt);
    auto record = reader(Row(stmt, columns));
    if (!record) return std::unexpected(std::move(record.error()));
    return std::move(*record);
}

// Why a byte sequence is not UTF-8, worded as the row reads report it ("invalid utf-8 sequence
// of 1 bytes from index 3", "incomplete utf-8 byte sequence from index 5"); nullopt when valid.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace vtq::db
