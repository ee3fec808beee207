/*
 * Reads typed values out of a SQLite statement's current row and refuses a value whose storage
 * class differs from the wanted one, where SQLite would silently convert it. Row turns a label
 * into a column index, with -1 for a missing one, while the cell functions take the index from the
 * caller. Both then go through a required or optional wrapper that settles missing columns and
 * NULL before a per-type reader sees the value. Failures travel back as DbErr values that name the
 * column, except for a failed Decimal conversion, whose text is fixed.
 */
#include "datas/db/row.hpp"

#include <fmt/format.h>

#include "decimal/decimal_from_real.hpp"
#include "json/body.hpp"

namespace vtq::db {

namespace {

// The storage class a reader insists on. Booleans are read as Integer too, so a mismatch on one is
// reported as INTEGER.
enum class Want { Integer, Text, Real };

const char* want_name(Want w) {
    switch (w) {
        case Want::Integer:
            return "INTEGER";
        case Want::Text:
            return "TEXT";
        case Want::Real:
            return "REAL";
    }
    return "";
}

const char* storage_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// Uses the Query kind, so a bad stored value displays as "Query Error: error occurred while
// decoding column ...".
DbErr decoding(std::string_view label, std::string_view cause) {
    return DbErr::query(
        fmt::format("error occurred while decoding column \"{}\": {}", label, cause));
}

DbErr mismatch(std::string_view label, Want want, int found) {
    return decoding(label, fmt::format("mismatched types; SQL type {} of the field is not "
                                       "compatible with SQL type {} of the stored value",
                                       want_name(want), storage_name(found)));
}

// Unlike the other decoding failures this one has the Type kind, so it displays with "Type Error:
// ".
DbErr null_error(std::string_view label) {
    return DbErr::type(fmt::format("A null value was encountered while decoding \"{}\"", label));
}

DbErr missing_error(std::string_view label) {
    return DbErr::query(fmt::format("no column found for name: {}", label));
}

constexpr const char* kDecimalConversion =
    "Failed to convert a 64-bit float into Decimal: Error while converting to Decimal";

// The value of column i (not NULL) in the field's kind, or the decoding error.
std::expected<std::int32_t, DbErr> integer_at(sqlite3_stmt* st, int i, int type,
                                              std::string_view label) {
    // The check has to precede the read: sqlite3_column_int64 would turn the text "12abc" into 12
    // without reporting anything.
    if (type != SQLITE_INTEGER) return std::unexpected(mismatch(label, Want::Integer, type));
    const std::int64_t v = sqlite3_column_int64(st, i);
    // SQLite integers are 64 bits wide. 2147483648 is refused here, where the cast below would
    // wrap it to -2147483648.
    if (v < INT32_MIN || v > INT32_MAX) {
        return std::unexpected(decoding(label, "out of range integral type conversion attempted"));
    }
    return static_cast<std::int32_t>(v);
}

// The returned view points into memory owned by SQLite. It ends with the next step, reset or
// finalize of the statement, so a caller that keeps the text must copy it, as text_at does.
std::expected<std::string_view, DbErr> text_view_at(sqlite3_stmt* st, int i, int type,
                                                    std::string_view label) {
    if (type != SQLITE_TEXT) return std::unexpected(mismatch(label, Want::Text, type));
    // The text is fetched before its size, so that the byte count describes the UTF-8 form just
    // returned. Using the count instead of a terminator keeps embedded NUL bytes.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
    std::string_view bytes(data ? data : "", size);
    // SQLite does not verify that stored text is valid UTF-8, so it is checked here before anyone
    // receives it.
    if (auto bad = utf8_error(bytes)) return std::unexpected(decoding(label, *bad));
    return bytes;
}

std::expected<std::string, DbErr> text_at(sqlite3_stmt* st, int i, int type,
                                          std::string_view label) {
    auto view = text_view_at(st, i, type, label);
    if (!view) return std::unexpected(std::move(view.error()));
    return std::string(*view);
}

std::expected<json::Value, DbErr> json_from_text(std::string_view text, std::string_view label) {
    auto value = json::read_json<json::Value>(text);
    if (!value) return std::unexpected(decoding(label, value.error().text()));
    return std::move(*value);
}

std::expected<Decimal, DbErr> decimal_at(sqlite3_stmt* st, int i, int type,
                                         std::string_view label) {
    // Only REAL storage is accepted: a value stored as INTEGER 5 is a mismatch, although SQLite
    // could hand it out as 5.0.
    if (type != SQLITE_FLOAT) return std::unexpected(mismatch(label, Want::Real, type));
    auto d = entity::decimal_from_real(sqlite3_column_double(st, i));
    if (!d) return std::unexpected(DbErr::conversion(kDecimalConversion));
    return *d;
}

std::expected<bool, DbErr> bool_at(sqlite3_stmt* st, int i, int type, std::string_view label) {
    if (type != SQLITE_INTEGER) return std::unexpected(mismatch(label, Want::Integer, type));
    // Any nonzero integer counts as true, so 2 and -1 do as well as 1.
    return sqlite3_column_int64(st, i) != 0;
}

// Required read: missing and NULL fail.
template <class Get>
auto required_read(sqlite3_stmt* st, int i, std::string_view label, Get get)
    -> decltype(get(st, i, SQLITE_NULL, label)) {
    // A negative index is how a failed label lookup arrives. It must be caught before SQLite is
    // asked, because an out-of-range column index is undefined there.
    if (i < 0) return std::unexpected(missing_error(label));
    // The type is taken once, before the value is read, and passed on; SQLite leaves the reported
    // type undefined after a conversion.
    const int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) return std::unexpected(null_error(label));
    return get(st, i, type, label);
}

// Optional read: missing and NULL are absent.
template <class Get>
auto optional_read(sqlite3_stmt* st, int i, std::string_view label, Get get)
    -> std::expected<std::optional<typename decltype(get(st, i, SQLITE_NULL, label))::value_type>,
                     DbErr> {
    // This is a success holding an empty optional, so the caller cannot tell a missing column from
    // a NULL one.
    if (i < 0) return std::nullopt;
    const int type = sqlite3_column_type(st, i);
    if (type == SQLITE_NULL) return std::nullopt;
    auto v = get(st, i, type, label);
    // Only absence is tolerated: a present value of the wrong type or out of range still fails.
    if (!v) return std::unexpected(std::move(v.error()));
    return std::move(*v);
}

// Optional read of a text holding one JSON document.
std::expected<std::optional<json::Value>, DbErr> json_read(sqlite3_stmt* st, int i,
                                                           std::string_view label) {
    // The view avoids copying the text; it is parsed below before the statement can move on.
    auto text = optional_read(st, i, label, text_view_at);
    if (!text) return std::unexpected(std::move(text.error()));
    // Only SQL NULL or a missing column ends here. An empty string or the text null is present and
    // goes to the parser.
    if (!*text) return std::nullopt;
    auto value = json_from_text(**text, label);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::move(*value);
}

// Moves a result into the caller's variable. On failure the variable keeps its former value.
template <class T>
std::expected<void, DbErr> assign(std::expected<T, DbErr>&& r, T& out) {
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
}

}  // namespace

ResultColumns::ResultColumns(const Statement& stmt) {
    const int n = stmt.column_count();
    names_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* name = stmt.column_name(i);
        // A null name is stored as an empty one instead of being skipped, so positions in names_
        // stay equal to column indexes.
        names_.emplace_back(name ? name : "");
    }
}

// Searches circularly from the hint, visiting each column at most once: with 4 columns and hint 3
// the order is 3, 0, 1, 2. If a name occurs twice, the hint therefore decides which column is
// found.
int ResultColumns::find(std::string_view label, int hint) const {
    const int n = size();
    if (n == 0) return -1;
    // A hint equal to n is normal: locate leaves it there after finding the last column, and the
    // next search starts over at 0.
    if (hint < 0 || hint >= n) hint = 0;
    for (int k = 0; k < n; ++k) {
        const int i = (hint + k) % n;
        if (names_[static_cast<std::size_t>(i)] == label) return i;
    }
    return -1;
}

// Remembers the position after the last hit, so reading fields in column order needs one
// comparison each. With two columns named id at 0 and 2 and the hint at 0, a first lookup gives 0
// and a second gives 2. A miss leaves the hint alone.
int Row::locate(std::string_view label) const {
    const int i = columns_.find(label, hint_);
    if (i >= 0) hint_ = i + 1;
    return i;
}

std::expected<std::int32_t, DbErr> Row::get_i32(std::string_view label) const {
    return required_read(stmt_, locate(label), label, integer_at);
}
std::expected<std::string, DbErr> Row::get_text(std::string_view label) const {
    return required_read(stmt_, locate(label), label, text_at);
}
std::expected<Decimal, DbErr> Row::get_decimal(std::string_view label) const {
    return required_read(stmt_, locate(label), label, decimal_at);
}
std::expected<std::optional<std::int32_t>, DbErr> Row::try_i32(std::string_view label) const {
    return optional_read(stmt_, locate(label), label, integer_at);
}
std::expected<std::optional<std::string>, DbErr> Row::try_text(std::string_view label) const {
    return optional_read(stmt_, locate(label), label, text_at);
}
std::expected<std::optional<Decimal>, DbErr> Row::try_decimal(std::string_view label) const {
    return optional_read(stmt_, locate(label), label, decimal_at);
}
std::expected<std::optional<bool>, DbErr> Row::try_bool(std::string_view label) const {
    return optional_read(stmt_, locate(label), label, bool_at);
}

std::expected<std::optional<json::Value>, DbErr> Row::try_json(std::string_view label) const {
    return json_read(stmt_, locate(label), label);
}

// The cell functions use the label for error texts only. A negative index reads as absent; the
// caller must keep other indexes below the statement's column count.
std::expected<std::optional<std::int32_t>, DbErr> cell_i32(const Statement& stmt, int i,
                                                           std::string_view label) {
    return optional_read(stmt.raw(), i, label, integer_at);
}
// The view is not a copy: use it before the statement is stepped, reset or finalized.
std::expected<std::optional<std::string_view>, DbErr> cell_text(const Statement& stmt, int i,
                                                                std::string_view label) {
    return optional_read(stmt.raw(), i, label, text_view_at);
}
std::expected<std::optional<Decimal>, DbErr> cell_decimal(const Statement& stmt, int i,
                                                          std::string_view label) {
    return optional_read(stmt.raw(), i, label, decimal_at);
}
std::expected<std::optional<bool>, DbErr> cell_bool(const Statement& stmt, int i,
                                                    std::string_view label) {
    return optional_read(stmt.raw(), i, label, bool_at);
}
std::expected<std::optional<json::Value>, DbErr> cell_json(const Statement& stmt, int i,
                                                           std::string_view label) {
    return json_read(stmt.raw(), i, label);
}

// The type of the output variable selects the rule for these overloads: a plain type makes a
// missing column or NULL an error, an optional one is set to empty.
std::expected<void, DbErr> Row::read(std::string_view label, std::int32_t& out) const {
    return assign(get_i32(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label, std::string& out) const {
    return assign(get_text(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label, Decimal& out) const {
    return assign(get_decimal(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label,
                                     std::optional<std::int32_t>& out) const {
    return assign(try_i32(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label,
                                     std::optional<std::string>& out) const {
    return assign(try_text(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label, std::optional<Decimal>& out) const {
    return assign(try_decimal(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label, std::optional<bool>& out) const {
    return assign(try_bool(label), out);
}
std::expected<void, DbErr> Row::read(std::string_view label,
                                     std::optional<json::Value>& out) const {
    return assign(try_json(label), out);
}

// Returns nothing for valid input, otherwise a description of the first fault. It separates bytes
// that can never be valid from a sequence cut off by the end of the input.
std::optional<std::string> utf8_error(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto invalid = [](std::size_t len, std::size_t at) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, at);
    };
    auto incomplete = [](std::size_t at) {
        return fmt::format("incomplete utf-8 byte sequence from index {}", at);
    };
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char first = s[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        // The width of the sequence that the first byte opens, 0 for a byte that opens none.
        const int width = first >= 0xC2 && first <= 0xDF   ? 2
                          : first >= 0xE0 && first <= 0xEF ? 3
                          : first >= 0xF0 && first <= 0xF4 ? 4
                                                           : 0;
        // Bytes that cannot open a sequence: stray continuations 80 to BF, C0 and C1 (overlong
        // forms only), and F5 to FF (beyond U+10FFFF).
        if (width == 0) return invalid(1, i);
        if (i + 1 >= n) return incomplete(i);
        const unsigned char second = s[i + 1];
        bool second_ok;
        switch (width) {
            case 3:
                // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
                // would encode a surrogate, U+D800 to U+DFFF.
                second_ok = first == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                            : first == 0xED ? (second >= 0x80 && second <= 0x9F)
                                            : continuation(second);
                break;
            case 4:
                // After F0 a second byte below 90 would be an overlong form; after F4 one above 8F
                // would exceed U+10FFFF.
                second_ok = first == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                            : first == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                            : continuation(second);
                break;
            default:
                second_ok = continuation(second);
        }
        // Only the first byte is counted as bad, since the second may begin a character of its
        // own: C3 28 reports 1 byte from index 0.
        if (!second_ok) return invalid(1, i);
        for (int k = 2; k < width; ++k) {
            // The bytes so far were good but the input ends: E2 82 alone is incomplete from index
            // 0.
            if (i + static_cast<std::size_t>(k) >= n) return incomplete(i);
            if (!continuation(s[i + static_cast<std::size_t>(k)])) {
                // k is the number of good bytes before the bad one: E2 82 41 reports 2 bytes from
                // index 0.
                return invalid(static_cast<std::size_t>(k), i);
            }
        }
        i += static_cast<std::size_t>(width);
    }
    return std::nullopt;
}

}  // namespace vtq::db
