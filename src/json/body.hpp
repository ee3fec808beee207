#pragma once
// Reading a request body into its request type, the entry that the body frame calls:
//
//   auto ticket = vtq::json::read_body<VtqTickItemDto>(bytes);
//   if (!ticket) answer(ticket.error().status, ticket.error().text);  // text/plain
#include <expected>
#include <string_view>

#include "json/read_error.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace vtq::json {

// The value of the whole body, or the first failure with its message, class, position and path.
template <class T>
std::expected<T, ReadError> read_json(std::string_view bytes) {
    JsonReader r(bytes);
    T value{};
    if (!read_whole(r, value)) return std::unexpected(r.error());
    return value;
}

// As read_json, with the failure turned into the rejection answer: 400 for a syntax error, 422 for
// a value that does not fit, and the whole plain-text body.
template <class T>
std::expected<T, BodyError> read_body(std::string_view bytes) {
    auto value = read_json<T>(bytes);
    if (!value) return std::unexpected(body_error(value.error()));
    return std::move(*value);
}

}  // namespace vtq::json
