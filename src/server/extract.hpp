#pragma once
// What a handler takes from its request: path parameters and the body, each refused with the
// framework's plain-text answer when it does not read. A handler calls them in the order in which
// its route checks its inputs (path first, then the body).
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/body.hpp"
#include "server/http_types.hpp"

namespace vtq::server {

// Every request body that a handler reads is bounded by this (200 MiB).
inline constexpr std::size_t kBodyLimit = 209'715'200;

// The decoded text of a path parameter; 400 "Invalid URL: Invalid UTF-8 in `name`" otherwise.
std::expected<std::string, Answer> extract_path_parameter(const Request& req,
                                                          std::string_view name);
// The same, read as a 32-bit signed integer (decimal, optional sign).
std::expected<std::int32_t, Answer> extract_path_parameter_i32(const Request& req,
                                                               std::string_view name);

// application/json or any application/<x>+json, parameters allowed, case-insensitive.
bool is_json_content_type(const Request& req);

// The whole body (read once, kept in req.body): 413 past kBodyLimit.
boost::asio::awaitable<std::expected<std::string_view, Answer>> read_body(Request& req);

// A body that must be JSON: 415 when the content type does not say so (tested before anything is
// read), then read_body. The JSON reading into a record follows.
boost::asio::awaitable<std::expected<std::string_view, Answer>> extract_json_bytes(Request& req);

// The body read into T: 415, 413, then the JSON reader's 400 (not JSON) or 422 (JSON that does
// not fit T), each with its plain-text answer. A missing body is refused, never read as {}.
template <class T>
boost::asio::awaitable<std::expected<T, Answer>> extract_json_body(Request& req) {
    auto bytes = co_await extract_json_bytes(req);
    if (!bytes) co_return std::unexpected(std::move(bytes.error()));
    auto value = json::read_body<T>(*bytes);
    if (!value) {
        co_return std::unexpected(plain_text_answer(static_cast<unsigned>(value.error().status),
                                                    std::move(value.error().text)));
    }
    co_return std::move(*value);
}

// An optional JSON body: without a Content-Type header the body is not read at all and the record
// is the empty one (every field absent); with one, exactly as extract_json_body.
template <class T>
boost::asio::awaitable<std::expected<T, Answer>> extract_optional_json_body(Request& req) {
    if (!req.header("content-type")) co_return T{};
    co_return co_await extract_json_body<T>(req);
}

// Texts of the refusals.
inline constexpr std::string_view kUnsupportedMediaText =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kLengthLimitText =
    "Failed to buffer the request body: length limit exceeded";

}  // namespace vtq::server
