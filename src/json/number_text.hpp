#pragma once
// The text of numbers as the API prints them: integers as plain digits, floats with their shortest
// round-trip digits, always carrying a point or an exponent.
#include <cstdint>
#include <string>

namespace vtq::json {

// The shortest digits d1..dn (no trailing zeros) that read back as |x|, with m the decimal
// exponent of d1 (value = d1.d2..dn x 10^m). x must be finite and not zero.
struct ShortestDigits {
    char digits[24];
    int count = 0;
    int exponent = 0;
};
ShortestDigits shortest_digits(double x);
// The value of `d` in plain notation, without its sign: a whole number with no point (1500),
// any other with the places it needs (12.5, 0.00001).
void append_plain_digits(std::string& out, const ShortestDigits& d);

// Float form: "-" for a set sign bit, "0.0" for zero; plain notation for -5 <= m <= 15
// (100.0, 12.5, 0.00001), exponent notation otherwise (1e+16, 1.5e-7).
void append_f64(std::string& out, double x);
std::string format_f64(double x);

void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

}  // namespace vtq::json
