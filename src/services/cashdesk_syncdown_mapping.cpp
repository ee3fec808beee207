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

// What a key of the element gave a column: nothing yet, a value (possibly NULL), or a value that
// the integer kinds name on standard output (null, a boolean, an array, an object).
enum class Found : std::uint8_t { Absent, Value, Unusable };

// The mapper of one table: the description's columns, a row per element.
class Mapper {
  public:
    Mapper(const entity::TableDesc& table, std::string_view text)
        : rows_(table), text_(text), found_(rows_.width()) {
        for (const entity::ColumnDesc* c : rows_.columns()) {
            // A text column that is read back as JSON keeps only a text that is JSON: any other
            // would make every later read of the row fail.
            json_only_.push_back(c->sync == SyncKind::Text && c->list == entity::ListKind::Json);
        }
    }

    void element(json::JsonReader& r) {
        std::span<SyncValue> row = rows_.add_row();
        std::fill(found_.begin(), found_.end(), Found::Absent);
        if (r.peek_ws() == '{') {
            r.eat();
            bool first = true;
            std::size_t hint = 0;
            for (;;) {
                std::string_view key;
                if (r.next_key(first, key) != json::JsonReader::Step::item) break;
                const std::size_t c = lookup(key, hint);
                r.parse_colon();
                if (c == npos) {
                    r.skip_value();
                    continue;
                }
                found_[c] = convert(r, c, row[c]);
            }
            r.end_object();
        } else {
            r.skip_value();
        }
        finish(row);
    }

    entity::SyncRows take() {
        if (!lines_.empty()) {
            std::fwrite(lines_.data(), 1, lines_.size(), stdout);
            std::fflush(stdout);
            lines_.clear();
        }
        return std::move(rows_);
    }

  private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Elements of one table carry their keys in column order, so the next column is tried first.
    std::size_t lookup(std::string_view key, std::size_t& hint) const {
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

    // A text as the rows hold it: in place when it lies in the data set's text, else copied.
    SyncValue text_value(std::string_view s) {
        if (s.data() >= text_.data() && s.data() + s.size() <= text_.data() + text_.size()) {
            return SyncValue::of_text(s);
        }
        return SyncValue::of_text(rows_.keep(s));
    }

    Found convert(json::JsonReader& r, std::size_t c, SyncValue& out) {
        const SyncKind kind = rows_.columns()[c]->sync;
        out = SyncValue();
        if (kind == SyncKind::JsonText) {
            scratch_.clear();
            json_value_text(r, scratch_);
            out = SyncValue::of_text(rows_.keep(scratch_));
            return Found::Value;
        }
        const int first = r.peek_ws();
        switch (first) {
            case '"': {
                r.eat();
                std::string_view s;
                r.parse_string(s);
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
                return Found::Value;
            }
            case 't':
            case 'f':
                r.eat();
                r.parse_ident(first == 't' ? "rue" : "alse");
                if (kind == SyncKind::Flag) out = SyncValue::of_integer(first == 't' ? 1 : 0);
                return Found::Unusable;
            case 'n':
            case '[':
            case '{':
                r.skip_value();
                return Found::Unusable;
            default: {
                json::Number n;
                r.parse_number(n);
                if (kind == SyncKind::Integer || kind == SyncKind::IntegerOrZero) {
                    if (auto v = integer_of(n)) out = SyncValue::of_integer(*v);
                } else if (kind == SyncKind::Decimal) {
                    if (auto d = decimal_of(n))
                        out = SyncValue::of_real(entity::decimal_to_real(*d));
                }
                return Found::Value;
            }
        }
    }

    // The kinds' rules for what the element did not give, and the integer kinds' lines, in
    // column order.
    void finish(std::span<SyncValue> row) {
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

    entity::SyncRows rows_;
    std::string_view text_;
    std::vector<Found> found_;
    std::vector<bool> json_only_;
    std::string scratch_;
    std::string lines_;
};

}  // namespace

void json_value_text(json::JsonReader& r, std::string& out) {
    const int c = r.peek_ws();
    if (c == '"') {
        r.eat();
        std::string_view s;
        r.parse_string(s);
        json::append_json_string(out, s);
        return;
    }
    json::Value v;
    json::read_value(r, v);
    json::write_value(out, v);
}

entity::SyncRows map_list(const entity::TableDesc& table, std::string_view data_set) {
    Mapper mapper(table, data_set);
    json::JsonReader r(data_set);
    if (r.peek_ws() == '[') {
        r.eat();
        bool first = true;
        while (r.next_element(first) == json::JsonReader::Step::item) mapper.element(r);
    }
    return mapper.take();
}

entity::SyncRows map_one(const entity::TableDesc& table, std::string_view data_set) {
    Mapper mapper(table, data_set);
    json::JsonReader r(data_set);
    mapper.element(r);
    return mapper.take();
}

}  // namespace vtq::services
