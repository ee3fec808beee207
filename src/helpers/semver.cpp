/*
 * Parses strict semantic versions and orders them by precedence. The parser cuts the text from its
 * end inwards: the build part after the first '+', then the pre-release part after the first '-',
 * then three dotted numbers, and a failure in one part refuses the whole text. The comparison
 * relies on a rule that parsing enforces, that numeric pre-release identifiers have no leading
 * zeros.
 */
#include "helpers/semver.hpp"

#include <charconv>
#include <tuple>

namespace vtq {

namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> numeric(std::string_view s) {
    // Takes "0" but refuses "01"; a value beyond 64 bits makes from_chars report an error and is
    // refused too.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits on '.', each part non-empty and made of identifier characters.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_no_leading_zero) {
    std::vector<std::string> out;
    for (;;) {
        auto dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (!is_ident_char(c)) return std::nullopt;
        // Asked for by the pre-release part only: "1.0.0-01" fails here, while "1.0.0+01" and
        // "1.0.0-0a" pass.
        if (numeric_no_leading_zero && is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    // The build part must go first because it may itself hold a '-': in "1.0.0+a-b" the dash
    // starts no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        if (!identifiers(build, false)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = numeric(text.substr(0, dot));
        if (!n) return std::nullopt;
        *fields[i] = *n;
        if (i < 2) text.remove_prefix(dot + 1);
    }
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // false orders before true, so the side without identifiers, the release, is the greater one.
    if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();
    for (std::size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
        const auto &a = pre[i], &b = o.pre[i];
        bool an = is_digits(a), bn = is_digits(b);
        if (an && bn) {
            // Comparing lengths first puts "9" below "10", which plain text order would reverse,
            // and needs no conversion that could overflow.
            if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
            if (auto c = a <=> b; c != 0) return c;
        } else if (an != bn) {
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a.compare(b) <=> 0; c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-rc is below 1.0.0-rc.1.
    return pre.size() <=> o.pre.size();
}

}  // namespace vtq
