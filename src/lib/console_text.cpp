#include "lib/console_text.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace vtq {

namespace {

// The code point of the bidirectional control encoded at text[i] (U+202A to U+202E, U+2066 to
// U+2069: E2 80 AA-AE, E2 81 A6-A9), else 0.
std::uint32_t bidi_control_at(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 0x2000u | (b2 & 0x3Fu);
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0x2040u | (b2 & 0x3Fu);
    return 0;
}

}  // namespace

std::string escape_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += fmt::format("\\u00{:02x}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (std::uint32_t bidi = bidi_control_at(text, i)) {
            out += fmt::format("\\u{:04x}", bidi);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace vtq
