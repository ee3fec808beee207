/*
 * Converts decimals, held as a sign, an integer coefficient and a scale counting the digits after
 * the point, to and from text and double. parse_text does the digit work: parse_scientific gives
 * it the part before the exponent and then shifts the scale, and from_f64 writes the double out as
 * text for it to read. Input that cannot be held comes back as nullopt, though surplus fraction
 * digits are rounded away.
 */
#include "decimal/decimal.hpp"

#include <algorithm>
#include <cmath>

#include "json/number_text.hpp"

namespace vtq {

// Digits are collected lowest first and padded until there is one more than the scale, so a digit
// always stands before the point: coefficient 5 with scale 3 becomes 0005, then 0.005. The do loop
// runs at least once, which makes zero print as 0.
std::string Decimal::to_string() const {
    std::string digits;
    u128 c = coefficient_;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(c % 10)));
        c /= 10;
    } while (c != 0);
    while (digits.size() <= scale_) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
    if (negative_) digits.insert(digits.begin(), '-');
    return digits;
}

}  // namespace vtq

namespace vtq {

namespace {

// The largest power of ten that fits 128 bits is 10^38; callers stay within kMaxScale.
constexpr u128 pow10_u128(std::uint32_t n) {
    u128 p = 1;
    for (std::uint32_t i = 0; i < n; ++i) p *= 10;
    return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes an optional sign, digits, at most one point, and underscores once a digit has been seen.
// Both .5 and 5. are accepted, but a lone point is not.
std::optional<Decimal> Decimal::parse_text(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    u128 coefficient = 0;
    std::uint32_t scale = 0;
    bool point = false;
    bool has_digit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            const unsigned d = static_cast<unsigned>(c - '0');
            const u128 next = coefficient * 10 + d;
            if (!point) {
                if (next > kMaxCoefficient) return std::nullopt;
                coefficient = next;
            } else if (scale == kMaxScale || next > kMaxCoefficient) {
                // The digit that no longer fits only rounds; nothing after it is read.
                if (d >= 5) {
                    ++coefficient;
                    // Rounding up went past the limit, so one fraction digit is given up: the
                    // coefficient is divided by ten and the scale drops by one. With scale 0 there
                    // is no such digit, and the value is refused.
                    if (coefficient > kMaxCoefficient) {
                        if (scale == 0) return std::nullopt;
                        coefficient = (coefficient + 4) / 10;
                        --scale;
                    }
                }
                return from_parts(negative, coefficient, scale);
            } else {
                coefficient = next;
                ++scale;
            }
            has_digit = true;
        } else if (c == '.') {
            if (point) return std::nullopt;
            point = true;
        } else if (c == '_') {
            if (!has_digit) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!has_digit) return std::nullopt;
    return from_parts(negative, coefficient, scale);
}

// The exponent is required, so plain 12 gives nullopt. 1.5e-2 turns coefficient 15, scale 1 into
// scale 3, which is 0.015; 1.25e1 turns 125, scale 2 into scale 1, which is 12.5.
std::optional<Decimal> Decimal::parse_scientific(std::string_view s) {
    const std::size_t e = s.find_first_of("eE");
    if (e == std::string_view::npos) return std::nullopt;
    auto base = parse_text(s.substr(0, e));
    if (!base) return std::nullopt;
    std::string_view exp = s.substr(e + 1);
    bool negative_exp = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        negative_exp = exp[0] == '-';
        exp.remove_prefix(1);
    }
    if (exp.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : exp) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps n far from wrapping, however long the exponent is.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    const std::uint32_t scale = base->scale();
    if (negative_exp) {
        if (n > kMaxScale || scale + n > kMaxScale) return std::nullopt;
        return from_parts(base->negative(), base->coefficient(),
                          scale + static_cast<std::uint32_t>(n));
    }
    if (n <= scale) {
        return from_parts(base->negative(), base->coefficient(),
                          scale - static_cast<std::uint32_t>(n));
    }
    if (n > kMaxScale) return std::nullopt;
    // The value is a whole number: coefficient x 10^(n - scale), held with scale 0.
    const u128 factor = pow10_u128(static_cast<std::uint32_t>(n) - scale);
    // Dividing the limit tests the product before it is formed. For 1.5e3 the factor is 10^2, and
    // 15 becomes 1500.
    if (base->coefficient() != 0 && base->coefficient() > kMaxCoefficient / factor) {
        return std::nullopt;
    }
    return from_parts(base->negative(), base->coefficient() * factor, 0);
}

std::optional<Decimal> Decimal::from_f64(double x) {
    std::string text;
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss.
    if (std::signbit(x)) text.push_back('-');
    if (x == 0) {
        text.push_back('0');
    } else {
        json::append_plain_digits(text, json::shortest_digits(x));
    }
    return parse_text(text);
}

double decimal_as_f64(const Decimal& d) {
    const u128 c = d.coefficient();
    const std::uint32_t s = d.scale();
    if (s == 0) {
        const double x = static_cast<double>(c);
        return d.negative() && c != 0 ? -x : x;
    }
    const u128 p = pow10_u128(s);
    const u128 q = c / p;
    const u128 r = c % p;
    const double f = static_cast<double>(r) / static_cast<double>(p);
    double x;
    if (f == 0) {
        x = static_cast<double>(q);
    } else {
        const double pf = std::pow(10.0, static_cast<double>(s));
        // Rounding at the decimal's own scale removes the error from adding the two parts: 12.345
        // splits into 12 and 0.345, is scaled to 12345, then divided by 1000.
        x = std::round((static_cast<double>(q) + f) * pf) / pf;
    }
    return d.negative() ? -x : x;
}

// An absent value gives 0.0, which the caller cannot tell from a real zero.
double decimal_as_f64(const std::optional<Decimal>& d) { return d ? decimal_as_f64(*d) : 0.0; }

}  // namespace vtq
