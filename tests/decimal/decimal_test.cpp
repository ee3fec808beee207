/*
 * Checks reading decimals from plain text, scientific text and doubles, and turning them back into
 * doubles, with tables of inputs and expected results. A value is a sign, an integer coefficient
 * of at most 96 bits and a scale of up to 28 fractional digits. The reading tests go through
 * parts, which joins these three pieces into one string, so the tables tell 1.5 ("15/1") from 1.50
 * ("150/2") although they are equal as numbers. The last test compares printed numbers instead.
 */
#include "decimal/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "json/number_text.hpp"

namespace vtq {
namespace {

// The expected decimal as "coefficient/scale" with a leading "-" when negative; "" for refused.
std::string parts(const std::optional<Decimal>& d) {
    if (!d) return "";
    std::string s = d->negative() ? "-" : "";
    std::string digits;
    u128 c = d->coefficient();
    // Digits are taken from the right and put in front, so 1250 builds up as 0, 50, 250, 1250. The
    // loop body runs at least once, so a zero coefficient prints as 0 and not as nothing.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
        c /= 10;
    } while (c);
    return s + digits + "/" + std::to_string(d->scale());
}

TEST(Decimal, PlainText) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"12.50", "1250/2"},
        {"-12.5", "-125/1"},
        {"+7", "7/0"},
        {".5", "5/1"},
        {"-.5", "-5/1"},
        {"5.", "5/0"},
        {"1_000", "1000/0"},
        {"1_000.5_0", "100050/2"},
        {"-0", "0/0"},
        {"-0.00", "0/2"},
        {"0.0000000000000000000000000001", "1/28"},
        {"79228162514264337593543950335", "79228162514264337593543950335/0"},
        {"79228162514264337593543950336", ""},
        {"100000000000000000000000000000", ""},
        // The 29th fractional digit rounds half up and ends the reading.
        {"0.00000000000000000000000000015", "2/28"},
        {"0.00000000000000000000000000014", "1/28"},
        {"0.00000000000000000000000000015abc", "2/28"},
        {"0.0000000000000000000000000001_5", "2/28"},
        {"0.0000000000000000000000000001.", ""},
        // A digit that would pass 96 bits rounds; a carry past 96 bits drops one more digit.
        {"7922816251426433759354395033.54", "79228162514264337593543950335/1"},
        {"7922816251426433759354395033.56", "7922816251426433759354395034/0"},
        {"79228162514264337593543950335.4", "79228162514264337593543950335/0"},
        {"79228162514264337593543950335.5", ""},
        {"", ""},
        {"+", ""},
        {"-", ""},
        {".", ""},
        {"._5", ""},
        {"_1", ""},
        {"-_1", ""},
        {"1..2", ""},
        {"1.2.3", ""},
        {"--1", ""},
        {"+-1", ""},
        {" 1", ""},
        {"1 ", ""},
        {"1,5", ""},
        {"1e5", ""},
        {"0x10", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(Decimal::parse_text(c.text)), c.expected) << c.text;
}

// The exponent is taken off the scale: 1.50e1 is 150 at scale 2 - 1 = 1, while 1.5e3 would be 15
// at scale -2 and becomes 1500 at scale 0. A scale above 28 is refused, not rounded, as 1.5e-28
// would need 29. The exponent 4294967296 is 2^32, which must not wrap round to 0 and be read as 1.
// Text without an exponent is refused.
TEST(Decimal, ScientificText) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1.5e3", "1500/0"},
        {"1.5E3", "1500/0"},
        {"1.5e+3", "1500/0"},
        {"5e-3", "5/3"},
        {"1.50e1", "150/1"},
        {"1.5e2", "150/0"},
        {"1.0e-0", "10/1"},
        {"-2.5e1", "-25/0"},
        {"1e-28", "1/28"},
        {"1.5e-27", "15/28"},
        {"1.5e-28", ""},
        {"1e-29", ""},
        {"7e28", "70000000000000000000000000000/0"},
        {"8e28", ""},
        {"1e29", ""},
        {"0e28", "0/0"},
        {"1e00000000005", "100000/0"},
        {"1e4294967295", ""},
        {"1e4294967296", ""},
        {"1e", ""},
        {"1e-", ""},
        {"e5", ""},
        {"1e--5", ""},
        {"1e-+5", ""},
        {"1e5.0", ""},
        {"1e 5", ""},
        {"1.5", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parts(Decimal::parse_scientific(c.text)), c.expected) << c.text;
    }
}

// The shortest text that reads back as the same double decides the digits, so 0.1 gives 1/1 and
// not its long binary expansion. Values too small for 28 places round here instead of being
// refused: 1e-30 becomes 0/28, and -1.5e-28 rounds away from zero to -2/28.
TEST(Decimal, FromFloatThroughShortestText) {
    struct Case {
        double x;
        const char* expected;
    } cases[] = {
        {12.5, "125/1"},
        {12.50, "125/1"},
        {-0.0, "0/0"},
        {0.1, "1/1"},
        {1e2, "100/0"},
        {1e-7, "1/7"},
        {1e20, "100000000000000000000/0"},
        {123456789.123456789, "12345678912345679/8"},
        {1e28, "10000000000000000000000000000/0"},
        {1e29, ""},
        {7.922816251426434e28, ""},
        {1e-30, "0/28"},
        {5e-324, "0/28"},
        {-1.5e-28, "-2/28"},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(Decimal::from_f64(c.x)), c.expected) << c.x;
}

// An absent decimal converts to 0.0. A zero that keeps its sign gives -0.0 at scale 2 but 0.0 at
// scale 0.
TEST(Decimal, AsF64) {
    struct Case {
        std::optional<Decimal> d;
        const char* printed;
    } cases[] = {
        {Decimal::from_parts(false, 1250, 2), "12.5"},
        {Decimal::from_int(3), "3.0"},
        {Decimal::from_int(0), "0.0"},
        {Decimal::from_parts(false, 0, 2), "0.0"},
        {Decimal::from_parts(true, 15, 1), "-1.5"},
        {Decimal::from_parts(false, 1, 5), "0.00001"},
        {Decimal::from_parts(false, 1, 6), "1e-6"},
        {Decimal::from_parts(false, 10000000000000000ull, 0), "1e+16"},
        {Decimal::from_parts(false, 1000000000000000ull, 0), "1000000000000000.0"},
        {Decimal::from_parts_keeping_sign(true, 0, 2), "-0.0"},
        {Decimal::from_parts_keeping_sign(true, 0, 0), "0.0"},
        {Decimal::from_parts(false, Decimal::kMaxCoefficient, 0), "7.922816251426434e+28"},
        {Decimal::from_parts(false, 123456789012345ull, 2), "1234567890123.45"},
        {Decimal::from_parts(false, 1, 22), "1e-22"},
        {std::nullopt, "0.0"},
    };
    for (const Case& c : cases) {
        // Compared as text because -0.0 and 0.0 are equal as doubles; this also covers the switch
        // to an exponent, between 0.00001 and 1e-6.
        EXPECT_EQ(json::format_f64(decimal_as_f64(c.d)), c.printed)
            << (c.d ? c.d->to_string() : "absent");
    }
    // The two factories differ on a negative zero: this one keeps the sign, from_parts drops it.
    EXPECT_EQ(Decimal::from_parts_keeping_sign(true, 0, 2)->to_string(), "-0.00");
    EXPECT_EQ(Decimal::from_parts(true, 0, 2)->to_string(), "0.00");
}

}  // namespace
}  // namespace vtq
