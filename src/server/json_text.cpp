/*
 * Writes small JSON objects as compact text and checks UTF-8. One scanner, utf8_sequence, serves
 * both the validity check and the string writer, so the two agree on what is well formed. An
 * object gathers its members in an ordered map; to_string then walks them in key order and sends
 * keys and string values alike through append_json_string.
 */
#include "server/json_text.hpp"

#include <charconv>

namespace vtq::server {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte leads start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Only the second byte has a narrowed range: after 0xE0 a value below 0xA0 would be an
        // overlong form.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        // Above 0x8F the code point would pass U+10FFFF.
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read, as a sequence cut off by the end of s
    // would be read past it.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(s, i);
            if (n == 0) {
                // Skipping one byte lets the scan resume at the next possible lead. A cut-off E2
                // 82 therefore gives two replacement characters.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// A key set again replaces its earlier value, so no member is written twice.
JsonObject& JsonObject::set(std::string key, std::string value) {
    members_.insert_or_assign(std::move(key), Value(std::move(value)));
    return *this;
}

JsonObject& JsonObject::set(std::string key, std::int64_t value) {
    members_.insert_or_assign(std::move(key), Value(value));
    return *this;
}

JsonObject& JsonObject::set_null(std::string key) {
    members_.insert_or_assign(std::move(key), Value(nullptr));
    return *this;
}

std::string JsonObject::to_string() const {
    std::string out;
    out += '{';
    bool first = true;
    for (const auto& [key, value] : members_) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        if (std::holds_alternative<std::nullptr_t>(value)) {
            out += "null";
        } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
            // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run
            // out of room. It writes no terminator, hence the end pointer.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, *n);
            out.append(buf, r.ptr);
        } else {
            append_json_string(out, std::get<std::string>(value));
        }
    }
    out += '}';
    return out;
}

}  // namespace vtq::server
