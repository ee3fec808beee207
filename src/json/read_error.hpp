#pragma once
// The first failure of reading a request body: its message, class, position and the path of the
// offending value, and the plain-text answer that the body frame gives for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::json {

// syntax: malformed JSON, end of input, nesting limit (answered 400);
// data: well-formed JSON that does not fit the request type (answered 422).
enum class ErrorClass : std::uint8_t { syntax, data };

struct PathSegment {
    enum class Kind : std::uint8_t { key, index, unknown };
    Kind kind = Kind::unknown;
    std::string key;  // decoded key text, for Kind::key
    std::size_t index = 0;

    static PathSegment of_key(std::string_view k) { return {Kind::key, std::string(k), 0}; }
    static PathSegment of_index(std::size_t i) { return {Kind::index, {}, i}; }
    static PathSegment unread_key() { return {}; }
    bool operator==(const PathSegment&) const = default;
};

// "." for no segment; otherwise keys joined by ".", indexes as "[i]", an unread key as "?":
// LIGNES[2].DL_QTE, [0].RG_MONTANT, DUP_PIECE_INTERNAL.?
std::string path_text(const std::vector<PathSegment>& path);

struct ReadError {
    std::string message;
    ErrorClass error_class = ErrorClass::syntax;
    std::size_t line = 1;
    std::size_t column = 0;
    std::vector<PathSegment> path;

    // "<path>: <message> at line L column C"; the path and its ": " are left out when it names
    // no key and no index.
    std::string text() const;
};

inline constexpr std::string_view kSyntaxErrorPrefix = "Failed to parse the request body as JSON";
inline constexpr std::string_view kDataErrorPrefix =
    "Failed to deserialize the JSON body into the target type";

// The rejection of a body that could not be read: 400 or 422 with the whole plain-text answer.
struct BodyError {
    int status = 400;
    std::string text;
    bool operator==(const BodyError&) const = default;
};

BodyError body_error(const ReadError& error);

}  // namespace vtq::json
