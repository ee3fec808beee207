// The reading of a stored REAL into a decimal: the float's own precision, not its full binary
// expansion, and not a shortest round trip either.
#include "decimal/decimal_from_real.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>

#include "../test_support.hpp"

namespace vtq::entity {
namespace {

struct Case {
    double value;
    const char* expected;  // nullptr: no decimal value
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const Case& c, std::ostream* os) { *os << std::setprecision(17) << c.value; }

class DecimalFromRealTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecimalFromRealTest, ReadsThePrecisionTheFloatCarries) {
    const Case& c = GetParam();
    auto d = decimal_from_real(c.value);
    if (!c.expected) {
        EXPECT_FALSE(d) << d->to_string();
        return;
    }
    ASSERT_TRUE(d);
    EXPECT_EQ(d->to_string(), c.expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Vectors, DecimalFromRealTest,
    ::testing::Values(
        Case{0.1, "0.1"}, Case{2.50, "2.5"}, Case{100.0, "100"}, Case{0.30000000000000004, "0.3"},
        Case{-12.5, "-12.5"}, Case{0.0, "0"}, Case{-0.0, "0"}, Case{10.0, "10"}, Case{978.0, "978"},
        Case{123456.789, "123456.789"},
        // The digits are dropped one at a time, each rounding half up on the last result.
        Case{2.0 / 3.0, "0.666666666666667"}, Case{1.0 / 3.0, "0.3333333333333333"},
        Case{1000000000000000.2, "1000000000000000"}, Case{47224524357611.664, "47224524357611.7"},
        Case{1e-7, "0.0000001"}, Case{1e-20, "0.00000000000000000001"},
        // Below the 28th fractional digit nothing is left.
        Case{1e-30, "0"}, Case{5e-324, "0"}, Case{1e20, "100000000000000000000"},
        // The largest float below 2^96 fits; 2^96 itself does not.
        Case{79228162514264328797450928128.0, "79228162514264328797450928128"},
        Case{79228162514264337593543950336.0, nullptr}, Case{-1e30, nullptr},
        Case{std::nan(""), nullptr}, Case{kInf, nullptr}, Case{-kInf, nullptr}),
    [](const auto& info) {
        char value[32];
        const auto end = std::to_chars(value, value + sizeof value, info.param.value).ptr;
        return test::case_name(std::string(value, end) + " as " +
                                   (info.param.expected ? info.param.expected : "nothing"),
                               info.index);
    });

// The reading done the slow way from the float's exact expansion: 28 fractional digits rounded
// half up, then one digit dropped at a time while 2^52 or more, then the trailing zeros.
std::string read_the_slow_way(double value) {
    char text[1200];
    std::snprintf(text, sizeof text, "%.1100f", std::fabs(value));  // exact for a double
    std::string whole(text, std::strchr(text, '.'));
    const char* fraction = std::strchr(text, '.') + 1;
    u128 c = 0;
    for (char d : whole) c = c * 10 + static_cast<unsigned>(d - '0');
    for (int i = 0; i < 28; ++i) c = c * 10 + static_cast<unsigned>(fraction[i] - '0');
    if (fraction[28] >= '5') ++c;
    std::uint32_t scale = 28;
    while (scale > 0 && c >= (u128(1) << 52)) {
        c = c / 10 + (c % 10 >= 5 ? 1 : 0);
        --scale;
    }
    while (scale > 0 && c % 10 == 0) {
        c /= 10;
        --scale;
    }
    return Decimal::from_parts(value < 0 && c != 0, c, scale)->to_string();
}

TEST(DecimalFromReal, MatchesTheDigitByDigitReadingOnRandomFloats) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> exponent(-12.0, 9.0);
    for (int i = 0; i < 200000; ++i) {
        double v = std::pow(10.0, exponent(random));
        // Every other one from raw bits in the same range, so that odd significands come too.
        if (i % 2) {
            v = std::bit_cast<double>((std::bit_cast<std::uint64_t>(v) & ~0xFFFFFull) |
                                      (random() & 0xFFFFFull));
        }
        if (i % 3 == 0) v = -v;
        auto d = decimal_from_real(v);
        ASSERT_TRUE(d) << v;
        ASSERT_EQ(d->to_string(), read_the_slow_way(v)) << std::hexfloat << v;
    }
}

TEST(DecimalToReal, GivesTheNearestFloat) {
    for (double v : {0.1, 2.5, -12.5, 0.30000000000000004, 123456.789, 1e20, 0.0}) {
        auto d = decimal_from_real(v);
        ASSERT_TRUE(d);
        // A decimal read from a float rounds back to the float with the fewer digits it kept.
        EXPECT_EQ(decimal_to_real(*d), std::stod(d->to_string())) << v;
    }
    EXPECT_EQ(decimal_to_real(*Decimal::from_parts(false, 1250, 2)), 12.5);
    EXPECT_EQ(decimal_to_real(*Decimal::from_parts(true, 2000, 2)), -20.0);
}

}  // namespace
}  // namespace vtq::entity
