#include "services/cashdesk_syncdown_mapping.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "decimal/decimal.hpp"
#include "decimal/decimal_from_real.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace vtq::services {

using entity::SyncKind;
using entity::SyncValue;

// ---------------------------------------------------------------------------- posted object

std::expected<PostedObject, json::BodyError> PostedObject::read(std::string_view body) {
    PostedObject out;
    json::JsonReader r(body);
    auto refused = [&r] { return std::unexpected(json::body_error(r.error())); };
    if (r.peek_ws() != '{') {
        if (!json::check_value(r) || !r.end_of_body()) return refused();
        return out;
    }
    // The top level as the untyped reader takes an object, each member's value checked whole
    // and remembered by its place in the body.
    out.object_ = true;
    if (!r.enter()) return refused();
    r.eat();
    bool first = true;
    for (;;) {
        std::string_view key;
        if (r.next_key(first, key) != json::JsonReader::Step::item) break;
        std::string name(key);
        // A missing colon under the body's path, the value under its key, as the untyped
        // reader says them.
        if (!r.parse_colon()) break;
        r.push_key(name);
        const std::size_t begin = r.offset();
        const bool ok = json::check_value(r);
        r.pop_segment();
        if (!ok) break;
        out.members_.insert_or_assign(std::move(name), body.substr(begin, r.offset() - begin));
    }
    r.leave();
    if (r.failed() || !r.end_object() || !r.end_of_body()) return refused();
    return out;
}

std::optional<std::string_view> PostedObject::data_set(std::string_view key) const {
    if (!object_) return std::nullopt;
    auto it = members_.find(std::string(key));
    if (it == members_.end()) return std::nullopt;
    return it->second;
}

bool is_list(std::string_view data_set) {
    json::JsonReader r(data_set);
    return r.peek_ws() == '[';
}

// ---------------------------------------------------------------------------- conversions

namespace {

// A JSON integer within the 64-bit signed range, as its low 32 bits; nothing for the others.
std::optional<std::int32_t> integer_of(const json::Number& n) {
    switch (n.kind) {
        case json::Number::Kind::uint:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(n.u));
        case json::Number::Kind::sint:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(n.i));
        case json::Number::Kind::real:
            return std::nullopt;
    }
    return std::nullopt;
}

// A text that is a 32-bit signed decimal integer: one optional sign, then ASCII digits only.
std::optional<std::int32_t> integer_of_text(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<Decimal> decimal_of(const json::Number& n) {
    switch (n.kind) {
        case json::Number::Kind::uint:
            return Decimal::from_parts(false, n.u, 0);
        case json::Number::Kind::sint:
            return Decimal::from_int(n.i);
        case json::Number::Kind::real:
            return Decimal::from_f64(n.d);
    }
    return std::nullopt;
}

std::optional<Decimal> decimal_of_text(std::string_view s) {
    auto d = Decimal::parse_text(s);
    if (!d) d = Decimal::parse_scientific(s);
    return d;
}

// Whether a text reads as one JSON value, as the stored record's JSON columns are read back.
bool is_json_text(std::string_view text) {
    json::JsonReader r(text);
    return json::check_value(r) && r.end_of_body();
}

void write_lines(const std::string& lines) {
    if (lines.empty()) return;
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// What a key of the element gave a column: nothing yet, a value (possibly NULL), or a value that
// the integer kinds name on standard output (null, a boolean, an array, an object).
enum class RowMapper::Found : std::uint8_t { Absent, Value, Unusable };

RowMapper::RowMapper(entity::SyncRows& rows, std::string_view text, std::string& lines)
    : rows_(rows), text_(text), lines_(lines), found_(rows.width()) {
    for (const entity::ColumnDesc* c : rows_.columns()) {
        // A text column that is read back as JSON keeps only a text that is JSON: any other
        // would make every later read of the row fail.
        json_only_.push_back(c->sync == SyncKind::Text && c->list == entity::ListKind::Json);
    }
}

bool RowMapper::element(json::JsonReader& r) {
    std::span<SyncValue> row = rows_.add_row();
    std::fill(found_.begin(), found_.end(), Found::Absent);
    if (r.peek_ws() != '{') {
        if (!json::check_value(r)) return false;
        finish(row);
        return true;
    }
    // The levels and steps of the body check's object.
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    std::size_t hint = 0;
    for (;;) {
        std::string_view key;
        if (r.next_key(first, key) != json::JsonReader::Step::item) break;
        const std::size_t c = lookup(key, hint);
        if (!r.parse_colon()) break;
        if (c == npos) {
            if (!json::check_value(r)) break;
            continue;
        }
        if (!convert(r, c, row[c])) break;
    }
    r.leave();
    if (r.failed() || !r.end_object()) return false;
    finish(row);
    return true;
}

bool RowMapper::list(json::JsonReader& r, std::size_t chunk_rows,
                     const std::function<bool()>& full) {
    if (r.peek_ws() != '[') return json::check_value(r);
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    for (;;) {
        if (r.next_element(first) != json::JsonReader::Step::item) break;
        if (!element(r)) break;
        if (chunk_rows != 0 && rows_.size() == chunk_rows && !full()) {
            r.leave();
            return false;
        }
    }
    r.leave();
    return !r.failed() && r.end_array();
}

// Elements of one table carry their keys in column order, so the next column is tried first.
std::size_t RowMapper::lookup(std::string_view key, std::size_t& hint) const {
    const auto columns = rows_.columns();
    const std::size_t n = columns.size();
    if (n == 0) return npos;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t c = (hint + k) % n;
        if (columns[c]->name == key) {
            hint = c + 1;
            return c;
        }
    }
    return npos;
}

// A text as the rows hold it: in place when it lies in the reader's bytes, else copied.
SyncValue RowMapper::text_value(std::string_view s) {
    if (s.data() >= text_.data() && s.data() + s.size() <= text_.data() + text_.size()) {
        return SyncValue::of_text(s);
    }
    return SyncValue::of_text(rows_.keep(s));
}

bool RowMapper::convert(json::JsonReader& r, std::size_t c, SyncValue& out) {
    const SyncKind kind = rows_.columns()[c]->sync;
    out = SyncValue();
    if (kind == SyncKind::JsonText) {
        scratch_.clear();
        if (!json_value_text(r, scratch_)) return false;
        out = SyncValue::of_text(rows_.keep(scratch_));
        found_[c] = Found::Value;
        return true;
    }
    const int first = r.peek_ws();
    switch (first) {
        case '"': {
            r.eat();
            std::string_view s;
            if (!r.parse_string(s)) return false;
            switch (kind) {
                case SyncKind::Integer:
                case SyncKind::IntegerOrZero:
                case SyncKind::Flag:
                    if (auto v = integer_of_text(s)) out = SyncValue::of_integer(*v);
                    break;
                case SyncKind::Text:
                case SyncKind::TextOrEmpty:
                    if (!json_only_[c] || is_json_text(s)) out = text_value(s);
                    break;
                case SyncKind::Decimal:
                    if (auto d = decimal_of_text(s)) {
                        out = SyncValue::of_real(entity::decimal_to_real(*d));
                    }
                    break;
                default:
                    break;
            }
            found_[c] = Found::Value;
            return true;
        }
        case 't':
        case 'f':
            r.eat();
            if (!r.parse_ident(first == 't' ? "rue" : "alse")) return false;
            if (kind == SyncKind::Flag) out = SyncValue::of_integer(first == 't' ? 1 : 0);
            found_[c] = Found::Unusable;
            return true;
        case 'n':
        case '[':
        case '{':
            if (!json::check_value(r)) return false;
            found_[c] = Found::Unusable;
            return true;
        default: {
            if (first != '-' && (first < '0' || first > '9')) return json::check_value(r);
            json::Number n;
            if (!r.parse_number(n)) return false;
            if (kind == SyncKind::Integer || kind == SyncKind::IntegerOrZero) {
                if (auto v = integer_of(n)) out = SyncValue::of_integer(*v);
            } else if (kind == SyncKind::Decimal) {
                if (auto d = decimal_of(n)) out = SyncValue::of_real(entity::decimal_to_real(*d));
            }
            found_[c] = Found::Value;
            return true;
        }
    }
}

// The kinds' rules for what the element did not give, and the integer kinds' lines, in column
// order.
void RowMapper::finish(std::span<SyncValue> row) {
    const auto columns = rows_.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const SyncKind kind = columns[c]->sync;
        const bool integer = kind == SyncKind::Integer || kind == SyncKind::IntegerOrZero;
        if (integer && found_[c] != Found::Value) {
            lines_.append("KEY I32 : ").append(columns[c]->name).push_back('\n');
        }
        if (row[c].kind != SyncValue::Kind::Null) continue;
        if (kind == SyncKind::IntegerOrZero) row[c] = SyncValue::of_integer(0);
        if (kind == SyncKind::TextOrEmpty) row[c] = SyncValue::of_text({});
    }
}

bool json_value_text(json::JsonReader& r, std::string& out) {
    const int c = r.peek_ws();
    if (c == '"') {
        r.eat();
        std::string_view s;
        if (!r.parse_string(s)) return false;
        json::append_json_string(out, s);
        return true;
    }
    json::Value v;
    if (!json::read_value(r, v)) return false;
    json::write_value(out, v);
    return true;
}

entity::SyncRows map_list(const entity::TableDesc& table, std::string_view data_set) {
    entity::SyncRows rows(table);
    std::string lines;
    RowMapper mapper(rows, data_set, lines);
    json::JsonReader r(data_set);
    mapper.list(r, 0, {});
    write_lines(lines);
    return rows;
}

entity::SyncRows map_one(const entity::TableDesc& table, std::string_view data_set) {
    entity::SyncRows rows(table);
    std::string lines;
    RowMapper mapper(rows, data_set, lines);
    json::JsonReader r(data_set);
    mapper.element(r);
    write_lines(lines);
    return rows;
}

}  // namespace vtq::services
