/*
 * Takes path parameters and the body out of a request, giving either the value or a ready
 * plain-text refusal. The integer reader builds on the text reader, so a parameter is checked as
 * UTF-8 before it is parsed. For JSON the content type is judged first and read_body runs after
 * it, which leaves a body of the wrong type unread. The body is kept in the request itself, and
 * req.body_taken tells later calls that it was already fetched.
 */
#include "server/extract.hpp"

#include <fmt/format.h>

#include <charconv>

#include "lib/panic.hpp"
#include "lib/utf8.hpp"

namespace vtq::server {

namespace {

// The returned reference points into req.path_params, so it lasts as long as those stay unchanged.
const std::string& param_or_panic(const Request& req, std::string_view name) {
    const std::string* value = req.path_param(name);
    // A handler asking for a parameter its route does not have is a programming fault.
    if (!value) panic(fmt::format("no path parameter `{}` in the matched route", name));
    return *value;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::expected<std::string, Answer> extract_path_parameter(const Request& req,
                                                          std::string_view name) {
    const std::string& value = param_or_panic(req, name);
    if (!is_valid_utf8(value)) {
        return std::unexpected(
            plain_text_answer(400, fmt::format("Invalid URL: Invalid UTF-8 in `{}`", name)));
    }
    return value;
}

std::expected<std::int32_t, Answer> extract_path_parameter_i32(const Request& req,
                                                               std::string_view name) {
    auto text = extract_path_parameter(req, name);
    if (!text) return std::unexpected(std::move(text.error()));
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);  // an explicit plus reads as well
    std::int32_t value = 0;
    // from_chars takes a minus but no plus, hence the plus removed above. It stops at the first
    // character that does not fit: "12x" leaves end before the x, and 2147483648 sets ec as out of
    // range.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With the plus gone "+-5" would read as -5, so the full text is looked at again; a lone "+"
    // is caught as empty.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (text->starts_with('+') && digits.starts_with('-'))) {
        return std::unexpected(plain_text_answer(
            400,
            fmt::format("Invalid URL: Cannot parse `{}` with value `{}` to a `i32`", name, *text)));
    }
    return value;
}

bool is_json_content_type(const Request& req) {
    const std::string* value = req.header("content-type");
    if (!value) return false;
    std::string_view v = *value;
    // A header value of other bytes than tabs and visible ASCII names no media type at all, so a
    // parameter holding one makes the whole type unreadable, not just that parameter.
    for (char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
    }
    std::string_view essence = trim(v.substr(0, v.find(';')));
    auto slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view type = essence.substr(0, slash);
    std::string_view subtype = essence.substr(slash + 1);
    if (type.empty() || subtype.empty()) return false;
    for (char c : essence) {
        if (c != '/' && !is_token_char(c)) return false;
    }
    if (!iequals(type, "application")) return false;
    if (iequals(subtype, "json")) return true;
    // The suffix needs something before it: "application/problem+json" passes, "application/+json"
    // does not.
    return subtype.size() > 5 && iequals(subtype.substr(subtype.size() - 5), "+json");
}

boost::asio::awaitable<std::expected<std::string_view, Answer>> read_body(Request& req) {
    if (!req.body_taken) {
        // Marked before the read is awaited, so a second call does not read the source again but
        // goes straight to req.body.
        req.body_taken = true;
        // A request without a source already holds its body, so the limit is tested on its size
        // here; exactly kBodyLimit bytes still pass.
        if (req.body_source) {
            auto body = co_await req.body_source->read(kBodyLimit);
            if (!body) co_return std::unexpected(std::move(body.error()));
            req.body = std::move(*body);
        } else if (req.body.size() > kBodyLimit) {
            co_return std::unexpected(plain_text_answer(413, std::string(kLengthLimitText)));
        }
    }
    // This is a view into req.body, so req must outlive it and the body must not be replaced
    // meanwhile.
    co_return std::string_view(req.body);
}

boost::asio::awaitable<std::expected<std::string_view, Answer>> extract_json_bytes(Request& req) {
    if (!is_json_content_type(req)) {
        co_return std::unexpected(plain_text_answer(415, std::string(kUnsupportedMediaText)));
    }
    co_return co_await read_body(req);
}

}  // namespace vtq::server
