// What a failure of the reader says: the description of the value found, the names expected, and
// the line and column of the offending byte.
#include "json/read_texts.hpp"

#include <algorithm>
#include <cstdint>

#include "json/number_text.hpp"
#include "json/reader.hpp"

namespace vtq::json {

namespace {

// Characters that the found description of a string writes as \u{..}: controls, separators other
// than the space, format and private-use characters, non-characters, and the common combining
// marks (which would otherwise fuse with the quote or the character before them).
bool escaped_in_description(std::uint32_t cp) {
    struct Range {
        std::uint32_t lo, hi;
    };
    // The ranges must stay ascending and disjoint, because the search below stops at the first one
    // that starts beyond cp.
    static constexpr Range kRanges[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},
        {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x0600, 0x0605},
        {0x0610, 0x061A}, {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},
        {0x06D6, 0x06DD}, {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},
        {0x070F, 0x070F}, {0x093C, 0x093C},   {0x094D, 0x094D},   {0x0E31, 0x0E31},
        {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},
        {0x205F, 0x2064}, {0x2066, 0x206F},   {0x20D0, 0x20F0},   {0x3000, 0x3000},
        {0x302A, 0x302F}, {0x3099, 0x309A},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0xFFFE, 0xFFFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    // Catches the last two code points of each plane, which are non-characters: 0x1FFFE and
    // 0x1FFFF both give 0xFFFE under this mask.
    if ((cp & 0xFFFE) == 0xFFFE) return true;
    for (const Range& r : kRanges) {
        // cp lies in the gap before this range, so no later range can hold it.
        if (cp < r.lo) return false;
        if (cp <= r.hi) return true;
    }
    return false;
}

}  // namespace

std::string one_of(const std::string_view* names, std::size_t count) {
    std::string out;
    if (count == 2) {
        out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    } else if (count == 1) {
        out.append("`").append(names[0]).append("`");
    } else {
        out.append("one of ");
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out.append(", ");
            out.append("`").append(names[i]).append("`");
        }
    }
    return out;
}

// The kind decides which member of the number is read. A real 3 is described as "floating point
// `3.0`" because append_f64 adds a point, which keeps it distinct from "integer `3`".
std::string describe_number(const Number& n) {
    std::string out;
    switch (n.kind) {
        case Number::Kind::uint:
            out = "integer `";
            append_u64(out, n.u);
            break;
        case Number::Kind::sint:
            out = "integer `";
            append_i64(out, n.i);
            break;
        case Number::Kind::real:
            out = "floating point `";
            append_f64(out, n.d);
            break;
    }
    out.push_back('`');
    return out;
}

// Decodes the text as UTF-8, one code point at a time, to decide on escaping; a character that
// needs none is copied with its original bytes.
std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        std::uint32_t cp;
        std::size_t len;
        // The lead byte alone sets the length, and the mask keeps its payload bits. Continuation
        // bytes are not checked, so the text is expected to be valid UTF-8. The bytes C3 A9 give
        // 3, then (3 << 6) | 0x29 = 0xE9.
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            cp = c & 0x07;
            len = 4;
        }
        // A sequence cut short by the end of the text shrinks to the bytes present, so that
        // neither the loop below nor the final append reads past it.
        if (i + len > n) len = n - i;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        switch (cp) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\n':
                out.append("\\n");
                break;
            case 0:
                out.append("\\0");
                break;
            default:
                if (escaped_in_description(cp)) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    char buf[8];
                    int k = 0;
                    std::uint32_t v = cp;
                    do {
                        buf[k++] = kHex[v & 15];
                        v >>= 4;
                    } while (v);
                    out.append("\\u{");
                    while (k) out.push_back(buf[--k]);
                    out.push_back('}');
                } else {
                    out.append(text.data() + i, len);
                }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

void line_and_column(std::string_view bytes, std::size_t offset, std::size_t& line,
                     std::size_t& column) {
    // An offset beyond the text counts as its end.
    offset = std::min(offset, bytes.size());
    std::size_t start_of_line = 0;
    line = 1;
    const char* p = bytes.data();
    // Only newlines before the offset count, so a newline that is itself the offending byte still
    // belongs to the line it ends.
    for (std::size_t i = 0; i < offset; ++i) {
        if (p[i] == '\n') {
            ++line;
            start_of_line = i + 1;
        }
    }
    column = offset - start_of_line;
}

}  // namespace vtq::json
