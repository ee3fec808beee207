#pragma once
// The system's decimal number: a sign, an unsigned 96-bit coefficient and a scale 0..28.
// Its value is coefficient / 10^scale. It keeps the scale it was made with (12.50 stays 1250, 2).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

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

    // Same representation (sign, coefficient and scale), not merely the same value.
    constexpr bool operator==(const Decimal&) const = default;

private:
    u128 coefficient_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;
};

}  // namespace vtq
