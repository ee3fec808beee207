#pragma once
// The system's decimal number: a sign, an unsigned 96-bit coefficient and a scale 0..28.
// Its value is coefficient / 10^scale. It keeps the scale it was made with (12.50 stays 1250, 2).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vtq {

using u128 = unsigned __int128;

class Decimal {
  public:
    static constexpr std::uint32_t kMaxScale = 28;
    // 2^96 - 1, the largest coefficient.
    static constexpr u128 kMaxCoefficient = (u128(1) << 96) - 1;

    constexpr Decimal() = default;

    // nullopt when the coefficient passes 96 bits or the scale passes 28. A zero is never negative.
    static constexpr std::optional<Decimal> from_parts(bool negative, u128 coefficient,
                                                       std::uint32_t scale) {
        if (coefficient > kMaxCoefficient || scale > kMaxScale) return std::nullopt;
        Decimal d;
        d.coefficient_ = coefficient;
        d.scale_ = static_cast<std::uint8_t>(scale);
        d.negative_ = negative && coefficient != 0;
        return d;
    }
    // As from_parts, but a zero keeps a negative sign: a value converted from a stored -0.0 writes
    // back as -0.0.
    static constexpr std::optional<Decimal> from_parts_keeping_sign(bool negative, u128 coefficient,
                                                                    std::uint32_t scale) {
        auto d = from_parts(negative, coefficient, scale);
        if (d) d->negative_ = negative;
        return d;
    }
    static constexpr Decimal from_int(std::int64_t v) {
        Decimal d;
        d.negative_ = v < 0;
        d.coefficient_ = v < 0 ? u128(-(v + 1)) + 1 : u128(v);
        return d;
    }

    constexpr u128 coefficient() const { return coefficient_; }
    constexpr std::uint32_t scale() const { return scale_; }
    constexpr bool negative() const { return negative_; }
    constexpr bool is_zero() const { return coefficient_ == 0; }

    // Plain positional text with every digit of the scale: "12.50", "-0.005", "100".
    std::string to_string() const;

    // The plain decimal text of a request value: an optional sign, digits with at most one point
    // ("12.50", ".5", "5."), "_" ignored after the first digit. The scale is kept as written; the
    // first fractional digit that no longer fits (the 29th, or one that would pass 96 bits)
    // rounds half up and ends the reading. nullopt when the text is refused.
    static std::optional<Decimal> parse_text(std::string_view text);
    // Scientific text: plain text before the first "e"/"E", then an optional sign and a 32-bit
    // unsigned exponent ("1.5e3" gives 1500, "5e-3" gives 0.005).
    static std::optional<Decimal> parse_scientific(std::string_view text);
    // A JSON float: its shortest round-trip digits written in plain notation, read as text
    // (12.50 gives 12.5, 1e2 gives 100). nullopt when the magnitude passes the coefficient.
    static std::optional<Decimal> from_f64(double x);

    // Same representation (sign, coefficient and scale), not merely the same value.
    constexpr bool operator==(const Decimal&) const = default;

  private:
    u128 coefficient_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;
};

// How a decimal is answered as a JSON number: the nearest float for integers, the
// quotient-and-remainder rule for a scale above 0; an absent decimal is 0.0.
double decimal_as_f64(const Decimal& d);
double decimal_as_f64(const std::optional<Decimal>& d);

}  // namespace vtq
