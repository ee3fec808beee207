#include "json/writer.hpp"

#include <cstring>

#include "json/number_text.hpp"

namespace vtq::json {

namespace {

// 0: copied as is; otherwise the escape letter, or 'u' for \u00XX.
constexpr auto kEscape = [] {
    struct Table {
        char e[256];
    } t{};
    for (int c = 0; c < 0x20; ++c) t.e[c] = 'u';
    t.e['\b'] = 'b';
    t.e['\t'] = 't';
    t.e['\n'] = 'n';
    t.e['\f'] = 'f';
    t.e['\r'] = 'r';
    t.e['"'] = '"';
    t.e['\\'] = '\\';
    return t;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p < end) {
        const char e = kEscape.e[static_cast<unsigned char>(*p)];
        if (e == 0) {
            ++p;
            continue;
        }
        out.append(run, p);
        out.push_back('\\');
        if (e == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const unsigned char c = static_cast<unsigned char>(*p);
            const char buf[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(buf, 5);
        } else {
            out.push_back(e);
        }
        ++p;
        run = p;
    }
    out.append(run, end);
    out.push_back('"');
}

void write_value(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::null:
            out.append("null");
            break;
        case Value::Kind::boolean:
            out.append(v.as_bool() ? "true" : "false");
            break;
        case Value::Kind::uint:
            append_u64(out, v.as_u64());
            break;
        case Value::Kind::sint:
            append_i64(out, v.as_i64());
            break;
        case Value::Kind::real:
            append_f64(out, v.as_f64());
            break;
        case Value::Kind::string:
            append_json_string(out, v.as_string());
            break;
        case Value::Kind::array: {
            out.push_back('[');
            bool first = true;
            for (const Value& item : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, item);
            }
            out.push_back(']');
            break;
        }
        case Value::Kind::object: {
            out.push_back('{');
            bool first = true;
            for (const Member& m : v.members()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, m.key());
                out.push_back(':');
                write_value(out, m.value);
            }
            out.push_back('}');
            break;
        }
    }
}

std::string to_json_text(const Value& value) {
    std::string out;
    write_value(out, value);
    return out;
}

void JsonWriter::i64(std::int64_t v) {
    separate();
    append_i64(out_, v);
}

void JsonWriter::u64(std::uint64_t v) {
    separate();
    append_u64(out_, v);
}

void JsonWriter::f64(double x) {
    separate();
    append_f64(out_, x);
}

void JsonWriter::decimal_text(const std::optional<Decimal>& d) {
    if (!d) {
        null();
        return;
    }
    string(d->to_string());
}

}  // namespace vtq::json
