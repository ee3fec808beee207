#pragma once
// The texts the reader fails with, written once for its sources: the syntax messages exactly as
// the answers give them, and the naming of what a value was expected to be. The descriptions of a
// value found (describe_number, describe_string) and its position (line_and_column) are declared
// with the reader, in json/reader.hpp.
#include <cstddef>
#include <string>
#include <string_view>

namespace vtq::json {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// What a decimal field expects, in its refusals.
inline constexpr std::string_view kDecimalExpected =
    "a Decimal type representing a fixed-point number";

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the names an enumeration takes.
std::string one_of(const std::string_view* names, std::size_t count);

}  // namespace vtq::json
