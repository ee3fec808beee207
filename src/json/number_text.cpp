/*
 * Turns numbers into the text the API prints. A float is split into its shortest digits and a
 * decimal exponent; that exponent then decides between plain and exponent notation. The digit
 * helpers ignore the sign, so the caller writes it first.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vtq::json {

ShortestDigits shortest_digits(double x) {
    ShortestDigits d;
    char buf[64];
    // Scientific form gives the shortest round-trip digits as "d.ddde+XX".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const char* p = buf;
    // 1500 arrives as "1.5e+03", which gives the digits "15", count 2 and exponent 3.
    while (p < res.ptr && *p != 'e') {
        if (*p != '.') d.digits[d.count++] = *p;
        ++p;
    }
    ++p;  // 'e'
    bool neg = *p == '-';
    ++p;
    int e = 0;
    while (p < res.ptr) e = e * 10 + (*p++ - '0');
    d.exponent = neg ? -e : e;
    // to_chars never writes trailing zeros for the shortest form, but keep the invariant explicit.
    while (d.count > 1 && d.digits[d.count - 1] == '0') {
        --d.count;
    }
    return d;
}

void append_plain_digits(std::string& out, const ShortestDigits& d) {
    const int n = d.count;
    const int m = d.exponent;
    // The last digit stands at 10^(m-n+1), so there is no fraction here: "15" with m = 3 takes two
    // zeros and gives 1500.
    if (m >= n - 1) {
        out.append(d.digits, n);
        out.append(static_cast<std::size_t>(m - n + 1), '0');
    } else if (m >= 0) {
        // 12.5 is "125" with m = 1, so two digits go before the point.
        out.append(d.digits, m + 1);
        out.push_back('.');
        out.append(d.digits + m + 1, n - m - 1);
    } else {
        out.append("0.");
        // 0.00001 has m = -5, so four zeros come before its digit.
        out.append(static_cast<std::size_t>(-m - 1), '0');
        out.append(d.digits, n);
    }
}

void append_f64(std::string& out, double x) {
    // signbit also sees negative zero, which becomes "-0.0"; a test for x < 0 would lose that
    // sign.
    if (std::signbit(x)) out.push_back('-');
    if (x == 0) {
        out.append("0.0");
        return;
    }
    ShortestDigits d = shortest_digits(x);
    const int n = d.count;
    const int m = d.exponent;
    if (m >= -5 && m <= 15) {
        append_plain_digits(out, d);
        // Plain digits of a whole number carry no point, so it is added here.
        if (m >= n - 1) out.append(".0");
        return;
    }
    out.push_back(d.digits[0]);
    if (n >= 2) {
        out.push_back('.');
        out.append(d.digits + 1, n - 1);
    }
    out.push_back('e');
    // m is never 0 here, as the plain range above covers it.
    out.push_back(m > 0 ? '+' : '-');
    char buf[8];
    auto res = std::to_chars(buf, buf + sizeof buf, std::abs(m));
    out.append(buf, res.ptr);
}

std::string format_f64(double x) {
    std::string s;
    append_f64(s, x);
    return s;
}

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

}  // namespace vtq::json
