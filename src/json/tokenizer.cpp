// The reader's scanner: its failures with their path, the tokens (literals, numbers, strings,
// a skipped value) and the structure steps of arrays and objects, over bytes that may still be
// arriving.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "json/read_texts.hpp"
#include "json/reader.hpp"

namespace vtq::json {

namespace {

// The floats nearest to 10^0 .. 10^308: one multiplication or division by them makes the value
// of a float literal from its gathered digits.
constexpr double kPow10[309] = {
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
    1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,
    1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,
    1e52,  1e53,  1e54,  1e55,  1e56,  1e57,  1e58,  1e59,  1e60,  1e61,  1e62,  1e63,  1e64,
    1e65,  1e66,  1e67,  1e68,  1e69,  1e70,  1e71,  1e72,  1e73,  1e74,  1e75,  1e76,  1e77,
    1e78,  1e79,  1e80,  1e81,  1e82,  1e83,  1e84,  1e85,  1e86,  1e87,  1e88,  1e89,  1e90,
    1e91,  1e92,  1e93,  1e94,  1e95,  1e96,  1e97,  1e98,  1e99,  1e100, 1e101, 1e102, 1e103,
    1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116,
    1e117, 1e118, 1e119, 1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129,
    1e130, 1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142,
    1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151, 1e152, 1e153, 1e154, 1e155,
    1e156, 1e157, 1e158, 1e159, 1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168,
    1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179, 1e180, 1e181,
    1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191, 1e192, 1e193, 1e194,
    1e195, 1e196, 1e197, 1e198, 1e199, 1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207,
    1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220,
    1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231, 1e232, 1e233,
    1e234, 1e235, 1e236, 1e237, 1e238, 1e239, 1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246,
    1e247, 1e248, 1e249, 1e250, 1e251, 1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259,
    1e260, 1e261, 1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271, 1e272,
    1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279, 1e280, 1e281, 1e282, 1e283, 1e284, 1e285,
    1e286, 1e287, 1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298,
    1e299, 1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308};

// One 0x01 per byte, so that multiplying by a byte value repeats it in all eight lanes: kOnes *
// '"' is eight quotes, ready to be compared with a loaded word by XOR.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// The top bit of each byte. A word that has none of them set holds only ASCII, which is how the
// string code decides whether UTF-8 needs checking.
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Nonzero exactly when some byte of v is zero. Only the lowest flagged byte is sure: the
// subtraction borrows into the next lane, so a 0x01 just above a 0x00 is flagged too. Callers must
// use the lowest set bit and no other.
constexpr std::uint64_t has_zero_byte(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
// The same trick for bytes less than n, with n at most 0x80. The ~v term drops bytes of 0x80 and
// above, so UTF-8 content is not taken for a control. Again only the lowest flag is exact.
constexpr std::uint64_t has_byte_below(std::uint64_t v, unsigned n) {
    return (v - kOnes * n) & ~v & kHighs;
}

// Bytes that end a run of plain string content: '"', '\\' and the controls.
std::uint64_t string_stops(std::uint64_t v) {
    // XOR turns a matching byte into zero. A false flag in one of the three masks lies above a
    // true one in the same mask, so the lowest bit of their union still marks a real stop.
    return has_zero_byte(v ^ (kOnes * '"')) | has_zero_byte(v ^ (kOnes * '\\')) |
           has_byte_below(v, 0x20);
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether bytes form UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool valid_utf8(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // Whole words of ASCII are passed at once. This test runs only at a character boundary,
        // since i moves by complete sequences, so a word can't begin inside one.
        if (i + 8 <= n) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            if ((v & kHighs) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // The range allowed for the second byte. Most lead bytes take any continuation byte; four
        // of them narrow it below, and this is where overlong forms, surrogates and values past
        // the end of Unicode are turned away.
        unsigned lo = 0x80, hi = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
        // refusal, as do stray continuation bytes and 0xF5 upward.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // After 0xE0 a second byte under 0xA0 would encode a value below 0x800, which fits in
            // two bytes. After 0xED one above 0x9F would encode D800 to DFFF, the surrogates.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // The same for four bytes: 0xF0 needs at least 0x90 to reach 0x10000, and 0xF4 at most
            // 0x8F to stay within 0x10FFFF.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end is invalid; this check must come before the bytes after
        // the lead are read.
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Appends one code point in its shortest form, one to four bytes. It does not check for
// surrogates; parse_unicode_escape has refused or paired them before calling.
void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether value * 10 + digit would pass 2^64 - 1, found without doing the multiplication. With
// value 1844674407370955161 a digit of 5 still fits and 6 does not.
bool overflows_u64(std::uint64_t value, unsigned digit) {
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    return value >= kMax / 10 && (value > kMax / 10 || digit > kMax % 10);
}

}  // namespace

// ---------------------------------------------------------------------------- failures

bool JsonReader::fail(ErrorClass cls, std::string_view message, std::size_t at, bool positioned) {
    // The first failure wins: later ones leave its message, place and path alone. The answer is
    // false either way, so that callers can write "return fail(...)".
    if (failed_) return false;
    failed_ = true;
    error_class_ = cls;
    message_.assign(message);
    error_at_ = at;
    positioned_ = positioned;
    error_path_.clear();
    // path_len_ may run past the segments that path_ can hold, so the copy stops at the capacity
    // and a deeper path is reported by its outer part. The path is copied here because callers pop
    // their segments after failing.
    const std::size_t len = std::min(path_len_, kPathCapacity);
    error_path_.reserve(len);
    for (std::size_t k = 0; k < len; ++k) {
        const LiveSegment& s = path_[k];
        switch (s.kind) {
            case Seg::key:
                error_path_.push_back(PathSegment::of_key(s.key));
                break;
            case Seg::index:
                error_path_.push_back(PathSegment::of_index(s.index));
                break;
            case Seg::unknown:
                error_path_.push_back(PathSegment::unread_key());
                break;
        }
    }
    return false;
}

// Waits until count bytes lie unread at i_, and tells whether they do. more() of the feed answers
// with the total number of bytes there; no growth over n_ means that no more will come. p_ is not
// touched, so the feed has to extend the same buffer, on which views already handed out depend.
bool JsonReader::refill(std::size_t count) {
    while (feed_ != nullptr && n_ - i_ < count) {
        const std::size_t there = feed_->more(n_);
        if (there <= n_) return false;
        n_ = there;
    }
    return n_ - i_ >= count;
}

bool JsonReader::syntax_at_peek(std::string_view message) {
    // For a byte that was looked at but not taken: the position counts it as if it had been eaten,
    // so it agrees with syntax_here after a taken byte. At the end of input there is no such byte,
    // hence the limit n_.
    return fail(ErrorClass::syntax, message, std::min(i_ + 1, n_), true);
}

bool JsonReader::syntax_here(std::string_view message) {
    // For a byte that has already been taken; i_ stands just after it.
    return fail(ErrorClass::syntax, message, i_, true);
}

bool JsonReader::data_here(std::string message) {
    return fail(ErrorClass::data, message, i_, true);
}

bool JsonReader::data_later(std::string message) {
    // A data failure whose place is not known yet. The 0 is a placeholder until fix_position puts
    // in the reader's position.
    return fail(ErrorClass::data, message, 0, false);
}

void JsonReader::fix_position() noexcept {
    // Only a failure from data_later is still without a position; one that has its place keeps it,
    // so calling this more than once does no harm.
    if (failed_ && !positioned_) {
        error_at_ = i_;
        positioned_ = true;
    }
}

ReadError JsonReader::error() const {
    ReadError e;
    e.message = message_;
    e.error_class = error_class_;
    e.path = error_path_;
    // Line and column are worked out only here, from the byte offset, so reading pays nothing for
    // them. The buffer must still hold the bytes up to error_at_.
    line_and_column({reinterpret_cast<const char*>(p_), n_}, error_at_, e.line, e.column);
    return e;
}

bool JsonReader::enter() {
    // depth_ is the nesting still allowed, and reaching zero is already the failure: a reader
    // whose depth_ is 3 can enter two levels, and the third is refused.
    if (--depth_ == 0) return syntax_at_peek(kRecursionLimit);
    return true;
}

// ---------------------------------------------------------------------------- tokens

bool JsonReader::parse_ident(const char* rest) {
    // The caller has taken the first letter, so rest is "ull" for null. Each byte is taken before
    // it is compared, which puts the position just after the first wrong one. Input that ends
    // midway gets its own message.
    for (const char* q = rest; *q; ++q) {
        if (!more()) return syntax_here(kEofValue);
        if (p_[i_++] != static_cast<unsigned char>(*q)) return syntax_here(kExpectedIdent);
    }
    return true;
}

// Gathers the digits into a 64-bit significand and passes it on with a power of ten. Whole numbers
// become uint, or sint when negative; a point, an exponent or too many digits make a real. Blanks
// must have been skipped.
bool JsonReader::parse_number(Number& out) {
    bool positive = true;
    if (peek() == '-') {
        eat();
        positive = false;
    }
    if (!more()) return syntax_here(kEofValue);
    const unsigned char c = p_[i_++];
    if (c == '0') {
        // A leading zero must stand alone: 0, 0.5 and 0e1 are numbers, 01 is not.
        if (is_digit(peek())) return syntax_at_peek(kInvalidNumber);
        return parse_integer_tail(positive, 0, out);
    }
    if (c < '1' || c > '9') return syntax_here(kInvalidNumber);
    std::uint64_t significand = c - '0';
    for (;;) {
        const int d = peek();
        if (!is_digit(d)) return parse_integer_tail(positive, significand, out);
        const unsigned digit = static_cast<unsigned>(d - '0');
        // The digit that does not fit is left unread, so parse_long_integer counts it as its first
        // dropped one: 18446744073709551616 goes on as 1844674407370955161 with exponent 1.
        if (overflows_u64(significand, digit)) {
            return parse_long_integer(positive, significand, out);
        }
        eat();
        significand = significand * 10 + digit;
    }
}

bool JsonReader::parse_integer_tail(bool positive, std::uint64_t significand, Number& out) {
    const int c = peek();
    if (c == '.') return parse_fraction(positive, significand, 0, out);
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, 0, out);
    if (positive) {
        out.kind = Number::Kind::uint;
        out.u = significand;
        return true;
    }
    // Negated in unsigned arithmetic, where wrapping is defined. 5 gives -5 and 2^63 gives exactly
    // the lowest int64, both negative. 0 stays 0, and 2^63 + 1 wraps to a positive number, so a
    // result of zero or more marks what int64 can't carry.
    const auto negated = static_cast<std::int64_t>(std::uint64_t{0} - significand);
    if (negated >= 0) {
        // -0 and integers below -2^63 are floats.
        out.kind = Number::Kind::real;
        // Negating after the conversion keeps the sign of zero: -0 becomes -0.0.
        out.d = -static_cast<double>(significand);
    } else {
        out.kind = Number::Kind::sint;
        out.i = negated;
    }
    return true;
}

bool JsonReader::parse_long_integer(bool positive, std::uint64_t significand, Number& out) {
    // Digits past 64 bits are dropped, each one still a factor of ten.
    int exponent = 0;
    for (;;) {
        const int c = peek();
        if (is_digit(c)) {
            eat();
            ++exponent;
        } else if (c == '.') {
            return parse_fraction(positive, significand, exponent, out);
        } else if (c == 'e' || c == 'E') {
            return parse_exponent(positive, significand, exponent, out);
        } else {
            return float_from_parts(positive, significand, exponent, out);
        }
    }
}

bool JsonReader::parse_fraction(bool positive, std::uint64_t significand, int exponent,
                                Number& out) {
    // Each digit after the point that is kept joins the significand and lowers the exponent by
    // one: 12.34 arrives as 12 and leaves as 1234 with exponent -2.
    eat();  // '.'
    int after_point = 0;
    bool any_digit = false;
    for (;;) {
        const int c = peek();
        if (!is_digit(c)) break;
        any_digit = true;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Once the significand is full the remaining fraction digits are read and dropped. Unlike
        // dropped integer digits they do not change the exponent, as they lie below the last digit
        // kept.
        if (overflows_u64(significand, digit)) {
            while (is_digit(peek())) eat();
            break;
        }
        eat();
        significand = significand * 10 + digit;
        --after_point;
    }
    // At least one digit must follow the point, so "1." fails, with a different message when the
    // input simply ends there.
    if (!any_digit) return syntax_at_peek(more() ? kInvalidNumber : kEofValue);
    exponent += after_point;
    const int c = peek();
    if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent, out);
    return float_from_parts(positive, significand, exponent, out);
}

bool JsonReader::parse_exponent(bool positive, std::uint64_t significand, int starting,
                                Number& out) {
    eat();  // 'e' or 'E'
    bool positive_exp = true;
    // One sign at most. After it a digit is required, so "1e" and "1e+" are refused.
    if (peek() == '+') {
        eat();
    } else if (peek() == '-') {
        eat();
        positive_exp = false;
    }
    if (!more()) return syntax_here(kEofValue);
    const unsigned char first = p_[i_++];
    if (!is_digit(first)) return syntax_here(kInvalidNumber);
    std::int32_t exp = first - '0';
    constexpr std::int32_t kMax = 0x7FFFFFFF;
    while (is_digit(peek())) {
        const int digit = p_[i_] - '0';
        eat();
        // The test for exp * 10 + digit passing 2147483647, made before the multiplication so that
        // the signed value never overflows.
        if (exp >= kMax / 10 && (exp > kMax / 10 || digit > kMax % 10)) {
            // A written exponent beyond 32 bits: zero, unless it would make the value infinite.
            if (significand != 0 && positive_exp) return syntax_here(kNumberOutOfRange);
            while (is_digit(peek())) eat();
            out.kind = Number::Kind::real;
            out.d = positive ? 0.0 : -0.0;
            return true;
        }
        exp = exp * 10 + digit;
    }
    // The written exponent is added to the one from the digits: 1.5e3 comes with 15 and -1, and
    // gives 15 with exponent 2. The sum is taken in 64 bits because two 32-bit values can pass the
    // range of int; the clamped extremes still end as zero or out of range.
    const std::int64_t total =
        positive_exp ? std::int64_t{starting} + exp : std::int64_t{starting} - exp;
    const int final_exp = static_cast<int>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
    return float_from_parts(positive, significand, final_exp, out);
}

bool JsonReader::float_from_parts(bool positive, std::uint64_t significand, int exponent,
                                  Number& out) {
    // Scales the significand by the power of ten. An exponent within 308 either way takes one
    // step; a lower one is brought into range by repeated division. From 1 with exponent -320 the
    // first round makes 1e-308 and leaves -12, the second divides by 1e12.
    double f = static_cast<double>(significand);
    for (;;) {
        const std::uint64_t magnitude =
            exponent < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{exponent})
                         : static_cast<std::uint64_t>(exponent);
        if (magnitude <= 308) {
            if (exponent >= 0) {
                f *= kPow10[magnitude];
                if (std::isinf(f)) return syntax_here(kNumberOutOfRange);
            } else {
                f /= kPow10[magnitude];
            }
            break;
        }
        // This has to come before the range check, so that 0e999 is zero and not an error. It also
        // ends the loop early for a hugely negative exponent, once the divisions have brought f
        // down to zero.
        if (f == 0) break;
        if (exponent >= 0) return syntax_here(kNumberOutOfRange);
        f /= 1e308;
        exponent += 308;
    }
    out.kind = Number::Kind::real;
    out.d = positive ? f : -f;
    return true;
}

bool JsonReader::decode_hex_escape(std::uint16_t& out) {
    // All four digits must be there before any is read. If the input ends first, the position is
    // moved to its end, where the failure is reported.
    if (n_ - i_ < 4 && !refill(4)) {
        i_ = n_;
        return syntax_here(kEofString);
    }
    int v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(p_[i_ + k]);
        // A bad digit does not stop the loop: all four bytes are taken first, so the position of
        // the failure is after the fourth whichever was wrong. The value spoilt by it is never
        // handed out.
        if (h < 0) ok = false;
        v = (v << 4) | (h & 15);
    }
    i_ += 4;
    if (!ok) return syntax_here(kInvalidEscape);
    out = static_cast<std::uint16_t>(v);
    return true;
}

bool JsonReader::parse_unicode_escape(std::string& scratch) {
    std::uint16_t n;
    if (!decode_hex_escape(n)) return false;
    // A trailing surrogate can't come first. Values outside both surrogate ranges are whole code
    // points and are written at once.
    if (n >= 0xDC00 && n <= 0xDFFF) return syntax_here(kLoneLeadingSurrogate);
    if (n < 0xD800 || n > 0xDBFF) {
        push_utf8(scratch, n);
        return true;
    }
    // A leading surrogate must be followed at once by the escape of a trailing one.
    if (!more()) return syntax_here(kEofString);
    if (p_[i_++] != '\\') return syntax_here(kUnexpectedEndOfHexEscape);
    if (!more()) return syntax_here(kEofString);
    if (p_[i_++] != 'u') return syntax_here(kUnexpectedEndOfHexEscape);
    std::uint16_t n2;
    if (!decode_hex_escape(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return syntax_here(kLoneLeadingSurrogate);
    // Each half carries ten bits, counted from 0x10000. For D83D and DE00 that is 0x3D shifted
    // left by ten, 0xF400, with 0x200 joined to it, plus 0x10000: 0x1F600.
    const std::uint32_t cp =
        ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    push_utf8(scratch, cp);
    return true;
}

bool JsonReader::parse_escape(std::string& scratch) {
    // The backslash has been taken by the caller. The decoded character goes to the end of
    // scratch, after the plain text gathered so far.
    if (!more()) return syntax_here(kEofString);
    const unsigned char c = p_[i_++];
    switch (c) {
        case '"':
            scratch.push_back('"');
            return true;
        case '\\':
            scratch.push_back('\\');
            return true;
        case '/':
            scratch.push_back('/');
            return true;
        case 'b':
            scratch.push_back('\b');
            return true;
        case 'f':
            scratch.push_back('\f');
            return true;
        case 'n':
            scratch.push_back('\n');
            return true;
        case 'r':
            scratch.push_back('\r');
            return true;
        case 't':
            scratch.push_back('\t');
            return true;
        case 'u':
            return parse_unicode_escape(scratch);
        default:
            return syntax_here(kInvalidEscape);
    }
}

bool JsonReader::parse_string(std::string_view& out) {
    // Starts after the opening quote and takes the closing one. Without escapes the result is a
    // view straight into the input; with them it is a view of scratch_, which the next call
    // clears, so a caller must use or copy it before reading another string.
    std::size_t start = i_;
    bool copied = false;
    // The OR of the raw content bytes. If no top bit is set in it the text was ASCII and UTF-8
    // checking is skipped. Escapes need not be counted, as push_utf8 writes valid sequences by
    // itself.
    std::uint64_t high = 0;
    scratch_.clear();
    for (;;) {
        // Runs of plain content, eight bytes at a time.
        while (i_ + 8 <= n_) {
            std::uint64_t v;
            std::memcpy(&v, p_ + i_, 8);
            const std::uint64_t stops = string_stops(v);
            if (stops) {
                // The lowest flag sits in the top bit of its byte, so dividing its index by 8
                // gives the byte: bit 31 means byte 3. This takes the first byte in memory to be
                // the lowest of the word, as on a little-endian machine.
                const unsigned k = static_cast<unsigned>(std::countr_zero(stops)) / 8;
                // Only the k bytes before the stop are content; those after it may lie outside the
                // string and must not force a check. For k = 3 the mask is 0xFFFFFF. k is at most
                // 7, so the shift stays in range.
                if (k) high |= v & ((std::uint64_t{1} << (8 * k)) - 1);
                i_ += k;
                break;
            }
            high |= v;
            i_ += 8;
        }
        // Handles the tail shorter than a word and asks for more input when the buffer runs out.
        // After a stop found above it ends at once.
        while (more()) {
            const unsigned char c = p_[i_];
            if (c == '"' || c == '\\' || c < 0x20) break;
            high |= c;
            ++i_;
        }
        if (!more()) return syntax_here(kEofString);
        const unsigned char c = p_[i_];
        if (c == '"') {
            const char* seg = reinterpret_cast<const char*>(p_ + start);
            const std::size_t seg_len = i_ - start;
            ++i_;
            if (!copied) {
                if ((high & kHighs) && !valid_utf8(p_ + start, seg_len)) {
                    return syntax_here(kInvalidUnicode);
                }
                out = std::string_view(seg, seg_len);
                return true;
            }
            scratch_.append(seg, seg_len);
            // The joined text is checked as a whole. A sequence broken by an escape is caught
            // here, since what an escape adds begins with ASCII or a lead byte and can't complete
            // it.
            if ((high & kHighs) &&
                !valid_utf8(reinterpret_cast<const unsigned char*>(scratch_.data()),
                            scratch_.size())) {
                return syntax_here(kInvalidUnicode);
            }
            out = scratch_;
            return true;
        }
        if (c == '\\') {
            // The plain run before the backslash is saved first, to keep the text in order; start
            // then moves past the escape, so the next run begins after it.
            scratch_.append(reinterpret_cast<const char*>(p_ + start), i_ - start);
            copied = true;
            ++i_;
            if (!parse_escape(scratch_)) return false;
            start = i_;
            continue;
        }
        // A raw control byte is counted as taken, so the position is just after it.
        ++i_;
        return syntax_here(kControlCharacter);
    }
}

bool JsonReader::skip_string() {
    for (;;) {
        // The same walk as parse_string, but nothing is kept. Escapes still have to be followed,
        // or an escaped quote would be taken for the end.
        while (i_ + 8 <= n_) {
            std::uint64_t v;
            std::memcpy(&v, p_ + i_, 8);
            const std::uint64_t stops = string_stops(v);
            if (stops) {
                i_ += static_cast<unsigned>(std::countr_zero(stops)) / 8;
                break;
            }
            i_ += 8;
        }
        while (more()) {
            const unsigned char c = p_[i_];
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++i_;
        }
        if (!more()) return syntax_here(kEofString);
        const unsigned char c = p_[i_];
        if (c == '"') {
            ++i_;
            return true;
        }
        if (c == '\\') {
            ++i_;
            if (!more()) return syntax_here(kEofString);
            const unsigned char e = p_[i_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                case 'u': {
                    // Skipped strings are not checked for surrogate pairing or UTF-8.
                    std::uint16_t ignored;
                    if (!decode_hex_escape(ignored)) return false;
                    break;
                }
                default:
                    return syntax_here(kInvalidEscape);
            }
            continue;
        }
        ++i_;
        return syntax_here(kControlCharacter);
    }
}

bool JsonReader::skip_number() {
    // Checks the grammar of a number without computing it, so a skipped 1e999 passes where
    // parse_number reports it as out of range. Input that ends too early is called an invalid
    // number here.
    if (peek() == '-') eat();
    // At the end no byte is taken, and the position stays at the end.
    const int c = more() ? p_[i_++] : 0;
    if (c == '0') {
        if (is_digit(peek())) return syntax_at_peek(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
        while (is_digit(peek())) eat();
    } else {
        return syntax_here(kInvalidNumber);
    }
    int next = peek();
    if (next == '.') {
        eat();
        if (!is_digit(peek())) return syntax_at_peek(kInvalidNumber);
        while (is_digit(peek())) eat();
        next = peek();
    }
    if (next == 'e' || next == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const int d = more() ? p_[i_++] : 0;
        if (!is_digit(d)) return syntax_here(kInvalidNumber);
        while (is_digit(peek())) eat();
    }
    return true;
}

bool JsonReader::skip_value() {
    // One bit per open bracket: 1 for an object, 0 for an array.
    std::size_t depth = 0;
    // The bits live in skip_stack_, not in recursive calls, so deep nesting uses no call stack.
    // Level 70 is bit 6 of word 1. Depth grows by one at a time, so one new word is always enough.
    auto push = [&](bool object) {
        const std::size_t word = depth / 64;
        if (word >= skip_stack_.size()) skip_stack_.push_back(0);
        const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
        if (object) {
            skip_stack_[word] |= bit;
        } else {
            // The bit must be cleared explicitly: the word may hold a 1 from an object closed
            // earlier or from a previous skip.
            skip_stack_[word] &= ~bit;
        }
        ++depth;
    };
    auto top_is_object = [&] {
        const std::size_t d = depth - 1;
        return (skip_stack_[d / 64] >> (d % 64)) & 1;
    };
    // Each round takes one scalar or one opening bracket, then the inner loop closes what ends
    // there and finds the next item. In {"a":[1,2]} the bracket after 2 drops depth to 1, and the
    // brace then drops it to 0, which ends the skip.
    for (;;) {
        int c = peek_ws();
        bool opened = false;
        switch (c) {
            case -1:
                return syntax_at_peek(kEofValue);
            case 'n':
                eat();
                if (!parse_ident("ull")) return false;
                break;
            case 't':
                eat();
                if (!parse_ident("rue")) return false;
                break;
            case 'f':
                eat();
                if (!parse_ident("alse")) return false;
                break;
            case '"':
                eat();
                if (!skip_string()) return false;
                break;
            case '[':
            case '{':
                eat();
                push(c == '{');
                opened = true;
                break;
            default:
                if (starts_number(c)) {
                    if (!skip_number()) return false;
                    break;
                }
                return syntax_at_peek(kExpectedValue);
        }
        // A scalar outside any bracket is the whole value. Past this line depth is at least 1,
        // which top_is_object relies on.
        if (!opened && depth == 0) return true;
        // Right after an opening bracket a comma is not allowed but a closing bracket is; after a
        // finished value either may follow.
        bool accept_comma = !opened;
        for (;;) {
            c = peek_ws();
            const bool object = top_is_object();
            if (c == ',' && accept_comma) {
                eat();
                break;
            }
            if ((c == ']' && !object) || (c == '}' && object)) {
                eat();
                if (--depth == 0) return true;
                accept_comma = true;
                continue;
            }
            if (c < 0) return syntax_at_peek(object ? kEofObject : kEofList);
            if (accept_comma) {
                return syntax_at_peek(object ? kExpectedObjectCommaOrEnd : kExpectedListCommaOrEnd);
            }
            // The first item of a bracket just opened: nothing is taken, and the byte is left for
            // the key or value step.
            break;
        }
        // In an object a key and its colon come before each value. After a comma this refuses "}",
        // so {"a":1,} fails for want of a key; in a list the outer switch refuses "]" in the same
        // way.
        if (top_is_object()) {
            c = peek_ws();
            if (c == '"') {
                eat();
            } else if (c < 0) {
                return syntax_at_peek(kEofObject);
            } else {
                return syntax_at_peek(kKeyMustBeString);
            }
            if (!skip_string()) return false;
            c = peek_ws();
            if (c == ':') {
                eat();
            } else if (c < 0) {
                return syntax_at_peek(kEofObject);
            } else {
                return syntax_at_peek(kExpectedColon);
            }
        }
    }
}

bool JsonReader::invalid_type(std::string_view expected) {
    std::string found;
    // Blanks must already be skipped. A scalar is read in full so that the message can describe it
    // and the position falls after it; if it is malformed, that syntax failure is reported
    // instead. Lists and objects are named without being entered, and the position stays at their
    // bracket.
    const int c = peek();
    switch (c) {
        case 'n':
            eat();
            if (!parse_ident("ull")) return false;
            found = "null";
            break;
        case 't':
            eat();
            if (!parse_ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            eat();
            if (!parse_ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            eat();
            std::string_view s;
            if (!parse_string(s)) return false;
            found = describe_string(s);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            if (starts_number(c)) {
                Number n;
                if (!parse_number(n)) return false;
                found = describe_number(n);
                break;
            }
            return syntax_at_peek(kExpectedValue);
    }
    std::string message = "invalid type: ";
    message.append(found).append(", expected ").append(expected);
    return data_here(std::move(message));
}

// ---------------------------------------------------------------------------- structure

JsonReader::Step JsonReader::next_key(bool& first, std::string_view& key) {
    int c = peek_ws();
    // While the key is still unread, a failure should show an unknown key in its path. The segment
    // is pushed before the first check and popped on each way out; fail has copied the path by
    // then.
    push_unread_key();
    auto failed = [this](std::string_view message) {
        syntax_at_peek(message);
        pop_segment();
        return Step::failed;
    };
    if (c < 0) return failed(kEofObject);
    // The brace is only seen, not taken; end_object takes it. The list counterpart leaves "]" to
    // end_array.
    if (c == '}') {
        pop_segment();
        return Step::end;
    }
    // first tells whether a comma is due. It is cleared by the first key, and from then on each
    // key must come after a comma. A comma before the first key takes the next branch and fails
    // below as not being a string.
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (first) {
        first = false;
    } else {
        return failed(kExpectedObjectCommaOrEnd);
    }
    if (c == '"') {
        eat();
        const bool ok = parse_string(key);
        pop_segment();
        return ok ? Step::item : Step::failed;
    }
    if (c == '}') return failed(kTrailingComma);
    if (c < 0) return failed(kEofValue);
    return failed(kKeyMustBeString);
}

bool JsonReader::parse_colon_slow() {
    const int c = peek_ws();
    if (c == ':') {
        eat();
        return true;
    }
    // The key has been read, so input ending here is an unfinished object, not a missing value.
    return syntax_at_peek(c < 0 ? kEofObject : kExpectedColon);
}

JsonReader::Step JsonReader::next_element(bool& first) {
    // On item the reader stands at the first byte of the element, which is not yet taken. A comma
    // before the first element is not refused here but left for the element's own reader to meet.
    int c = peek_ws();
    if (c < 0) {
        syntax_at_peek(kEofList);
        return Step::failed;
    }
    if (c == ']') return Step::end;
    if (c == ',' && !first) {
        eat();
        c = peek_ws();
    } else if (first) {
        first = false;
    } else {
        syntax_at_peek(kExpectedListCommaOrEnd);
        return Step::failed;
    }
    if (c == ']') {
        syntax_at_peek(kTrailingComma);
        return Step::failed;
    }
    if (c < 0) {
        syntax_at_peek(kEofValue);
        return Step::failed;
    }
    return Step::item;
}

bool JsonReader::end_object() {
    const int c = peek_ws();
    if (c == '}') {
        eat();
        // The brace may be taken while an earlier failure stands; the answer then remains false.
        return !failed_;
    }
    if (c == ',') return syntax_at_peek(kTrailingComma);
    if (c < 0) return syntax_at_peek(kEofObject);
    return syntax_at_peek(kTrailingCharacters);
}

bool JsonReader::end_array() {
    int c = peek_ws();
    if (c == ']') {
        eat();
        return !failed_;
    }
    if (c == ',') {
        // The comma is taken to see what is behind it: "]" makes it a trailing comma, anything
        // else means more elements than the caller wanted, such as [1,2] read where one was
        // expected.
        eat();
        c = peek_ws();
        return syntax_at_peek(c == ']' ? kTrailingComma : kTrailingCharacters);
    }
    if (c < 0) return syntax_at_peek(kEofList);
    return syntax_at_peek(kTrailingCharacters);
}

bool JsonReader::end_of_body() {
    if (failed_) return false;
    if (peek_ws() >= 0) {
        // What follows the body belongs to no field, so the path is emptied before fail copies it.
        path_len_ = 0;
        return syntax_at_peek(kTrailingCharacters);
    }
    return true;
}

}  // namespace vtq::json
