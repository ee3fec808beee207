#include "decimal/decimal_from_real.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace vtq::entity {

namespace {

constexpr std::uint32_t kMaxFractionDigits = 28;
constexpr u128 kSignificandLimit = u128(1) << 52;

constexpr u128 pow10(std::uint32_t n) {
    u128 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

constexpr auto kPow10 = [] {
    std::array<u128, kMaxFractionDigits + 1> t{};
    for (std::uint32_t n = 0; n <= kMaxFractionDigits; ++n) t[n] = pow10(n);
    return t;
}();

// 55…5, n fives: adding it before one division by 10^n rounds as n successive divisions by 10,
// each rounding half up on the last result (floor((floor(y / 10) + 5) / 10) is
// floor((y + 55) / 100), and so on).
constexpr auto kFives = [] {
    std::array<u128, kMaxFractionDigits + 1> t{};
    for (std::uint32_t n = 1; n <= kMaxFractionDigits; ++n) t[n] = t[n - 1] * 10 + 5;
    return t;
}();

// `c` with its last `n` digits dropped one at a time, each rounding half up.
u128 drop_digits(u128 c, std::uint32_t n) { return n == 0 ? c : (c + kFives[n]) / kPow10[n]; }

constexpr u128 pow5(std::uint32_t n) {
    u128 r = 1;
    while (n-- > 0) r *= 5;
    return r;
}

// A 256-bit unsigned value, just enough for significand x 10^28 and a right shift.
struct U256 {
    u128 hi = 0;
    u128 lo = 0;
};

// a (below 2^64) times b (below 2^128).
U256 multiply(std::uint64_t a, u128 b) {
    const u128 b_lo = static_cast<std::uint64_t>(b);
    const u128 b_hi = b >> 64;
    const u128 low = b_lo * a;   // below 2^128
    const u128 high = b_hi * a;  // below 2^128, weight 2^64
    U256 r;
    r.lo = low + (high << 64);
    r.hi = (high >> 64) + (r.lo < low ? 1 : 0);
    return r;
}

// Bit `n` of x.
bool bit(const U256& x, std::uint32_t n) {
    if (n >= 256) return false;
    if (n >= 128) return ((x.hi >> (n - 128)) & 1) != 0;
    return ((x.lo >> n) & 1) != 0;
}

// x >> n, known to fit in 128 bits.
u128 shift_right(const U256& x, std::uint32_t n) {
    if (n >= 256) return 0;
    if (n >= 128) return x.hi >> (n - 128);
    if (n == 0) return x.lo;
    return (x.lo >> n) | (x.hi << (128 - n));
}

}  // namespace

std::optional<Decimal> decimal_from_real(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & ((std::uint64_t(1) << 52) - 1);
    int exponent;  // value = significand * 2^exponent
    if (biased == 0) {
        exponent = -1074;
    } else {
        significand |= std::uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    if (significand == 0) return Decimal{};
    // Fewer trailing zero bits, fewer digits to carry.
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    exponent += zeros;

    u128 coefficient;
    std::uint32_t scale;
    if (exponent >= 0) {
        // A whole number; it must fit in 96 bits.
        if (std::bit_width(significand) + exponent > 96) return std::nullopt;
        coefficient = u128(significand) << exponent;
        scale = 0;
    } else {
        const auto k =
            static_cast<std::uint32_t>(-exponent);  // the exact value has k fraction digits
        if (k <= kMaxFractionDigits) {
            coefficient = u128(significand) * pow5(k);
            scale = k;
        } else {
            // significand * 10^28 / 2^k, rounded half up: the half is bit k - 1 of the product.
            const U256 product = multiply(significand, pow10(kMaxFractionDigits));
            coefficient = shift_right(product, k) + (bit(product, k - 1) ? 1 : 0);
            scale = kMaxFractionDigits;
        }
    }
    if (scale > 0 && coefficient >= kSignificandLimit) {
        // The fewest digits whose dropping brings the digits below 2^52, found from an
        // estimate by the bit width (one 128-bit division per trial, seldom more than two):
        // the result only falls as more digits go.
        const auto high = static_cast<std::uint64_t>(coefficient >> 64);
        const int width = high != 0 ? 64 + std::bit_width(high)
                                    : std::bit_width(static_cast<std::uint64_t>(coefficient));
        std::uint32_t n = static_cast<std::uint32_t>(std::max(1, (width - 53) * 30103 / 100000));
        n = std::min(n, scale);
        while (n > 1 && drop_digits(coefficient, n - 1) < kSignificandLimit) --n;
        while (n < scale && drop_digits(coefficient, n) >= kSignificandLimit) ++n;
        coefficient = drop_digits(coefficient, n);
        scale -= n;
    }
    if (scale > 0) {
        // Below 2^52 now: the trailing zeros go in 64-bit arithmetic.
        auto digits = static_cast<std::uint64_t>(coefficient);
        while (scale > 0 && digits % 10 == 0) {
            digits /= 10;
            --scale;
        }
        coefficient = digits;
    }
    return Decimal::from_parts(negative, coefficient, scale);
}

double decimal_to_real(const Decimal& value) {
    // The decimal's own digits, read back by a correctly rounding parser.
    const std::string text = value.to_string();
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace vtq::entity
