#pragma once
// The compact JSON writer of the answers: no blank anywhere, appended into one growing buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decimal/decimal.hpp"
#include "json/value.hpp"

namespace vtq::json {

// A string between double quotes: `"` and `\` escaped, \b \t \n \f \r for those controls,
// \u00XX (lower-case hex) for the other bytes below 0x20; everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

// Prints a value; objects come out in the order they hold their members (ascending keys).
void write_value(std::string& out, const Value& value);
std::string to_json_text(const Value& value);

// Builds one JSON text into a caller's buffer. Commas and colons are placed by the writer:
//   JsonWriter w(out); w.begin_object(); w.key("ID"); w.i64(5); w.end_object();
class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object() {
        separate();
        out_.push_back('{');
        first_ = true;
    }
    void end_object() {
        out_.push_back('}');
        first_ = false;
    }
    void begin_array() {
        separate();
        out_.push_back('[');
        first_ = true;
    }
    void end_array() {
        out_.push_back(']');
        first_ = false;
    }
    // The key of the next member; the value call that follows writes no comma.
    void key(std::string_view k) {
        if (!first_) out_.push_back(',');
        append_json_string(out_, k);
        out_.push_back(':');
        after_key_ = true;
    }

    void null() {
        separate();
        out_.append("null");
    }
    void boolean(bool b) {
        separate();
        out_.append(b ? "true" : "false");
    }
    void i64(std::int64_t v);
    void u64(std::uint64_t v);
    // Float form: 3.0, 12.5, 1e-6, 1e+16.
    void f64(double x);
    void string(std::string_view s) {
        separate();
        append_json_string(out_, s);
    }
    void value(const Value& v) {
        separate();
        write_value(out_, v);
    }
    // A decimal as a number by decimal_as_f64; 0.0 when absent.
    void decimal(const std::optional<Decimal>& d) { f64(decimal_as_f64(d)); }
    // A decimal as its exact text in a string ("2.50"); null when absent.
    void decimal_text(const std::optional<Decimal>& d);

    std::string& buffer() { return out_; }

  private:
    void separate() {
        if (after_key_) {
            after_key_ = false;
        } else if (!first_) {
            out_.push_back(',');
        }
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace vtq::json
