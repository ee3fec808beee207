/*
 * Builds the answers the server sends, finds headers and path parameters in a request, and maps
 * methods to and from their names. The lookups walk the stored entries in order and return a
 * pointer into the request, null when nothing matches, so it lasts as long as the entries stay
 * unchanged.
 */
#include "server/http_types.hpp"

#include <algorithm>
#include <cstring>

#include "json/writer.hpp"

namespace vtq::server {

// Fetches the whole body with read and then hands it to the sink in pieces, so a refusal from read
// leaves the sink untouched.
boost::asio::awaitable<std::expected<void, Answer>> BodySource::read_into(BodySink& sink,
                                                                          std::size_t limit) {
    auto body = co_await read(limit);
    if (!body) co_return std::unexpected(std::move(body.error()));
    for (std::size_t at = 0; at < body->size();) {
        // The sink may offer less or more than asked, hence the min: 10 bytes into rooms of 4 go
        // as 4, 4 and 2. It has to offer at least one byte each time, or the loop would not
        // advance.
        const std::span<char> room = sink.room(body->size() - at);
        const std::size_t n = std::min(room.size(), body->size() - at);
        std::memcpy(room.data(), body->data() + at, n);
        sink.filled(n);
        at += n;
    }
    co_return std::expected<void, Answer>{};
}

std::string_view method_name(Method m) {
    switch (m) {
        case Method::Get:
            return "GET";
        case Method::Head:
            return "HEAD";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
        case Method::Patch:
            return "PATCH";
        case Method::Options:
            return "OPTIONS";
        case Method::Other:
            break;
    }
    // Other stands for any unlisted method, so a name such as TRACE cannot be had back from it.
    return "";
}

Method method_from_name(std::string_view name) {
    // Method names are case-sensitive.
    if (name == "GET") return Method::Get;
    if (name == "POST") return Method::Post;
    if (name == "HEAD") return Method::Head;
    if (name == "OPTIONS") return Method::Options;
    if (name == "PUT") return Method::Put;
    if (name == "DELETE") return Method::Delete;
    if (name == "PATCH") return Method::Patch;
    return Method::Other;
}

Answer empty_answer(unsigned status) { return Answer{status, {}, {}, {}}; }

Answer plain_text_answer(unsigned status, std::string text) {
    return Answer{status, std::string(kPlainTextContentType), std::move(text), {}};
}

Answer answer_json_text(std::string body, unsigned status) {
    return Answer{status, std::string(kJsonContentType), std::move(body), {}};
}

Answer answer_json(const json::Value& value, unsigned status) {
    return answer_json_text(json::to_json_text(value), status);
}

const std::string* Request::header(std::string_view lower_name) const {
    // Of several headers with one name the first is returned; header_count tells whether there are
    // more.
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return &value;
    }
    return nullptr;
}

std::size_t Request::header_count(std::string_view lower_name) const {
    std::size_t n = 0;
    for (const auto& [name, value] : headers) n += name == lower_name ? 1 : 0;
    return n;
}

const std::string* Request::path_param(std::string_view name) const {
    for (const auto& p : path_params) {
        if (p.name == name) return &p.value;
    }
    return nullptr;
}

}  // namespace vtq::server
