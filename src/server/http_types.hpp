#pragma once
// The request and answer as controllers see them. Beast stays behind the listener and its sessions
// (src/server/server.cpp, session.cpp), so a controller compiles without the HTTP stack; the body
// is read on demand through BodySource.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtq::json {
class Value;
}

namespace vtq::server {

enum class Method : std::uint8_t { Get, Head, Post, Put, Delete, Patch, Options, Other };

std::string_view method_name(Method m);
Method method_from_name(std::string_view name);

struct Answer {
    unsigned status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra fields, sent as given
};

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";

// Status and empty body (404, 405, preflight).
Answer empty_answer(unsigned status);
// The framework's own refusals: plain text in UTF-8.
Answer plain_text_answer(unsigned status, std::string text);
// A JSON text already written (compact).
Answer answer_json_text(std::string body, unsigned status = 200);
// A value written as compact JSON (objects in byte order of their keys).
Answer answer_json(const json::Value& value, unsigned status = 200);

struct PathParam {
    std::string name;
    std::string value;  // percent-decoded bytes; may be invalid UTF-8 until extracted
};

class Request;

// Takes a body piece by piece as it arrives, so that its reading can start before its end.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // Where the next bytes go: room for at most `want` of them (at least one).
    virtual std::span<char> room(std::size_t want) = 0;
    // The first `n` bytes of the last room are filled.
    virtual void filled(std::size_t n) = 0;
};

// Reads the body of the request being served, at most `limit` bytes. Implemented by the session.
class BodySource {
  public:
    virtual ~BodySource() = default;
    // The whole body, or the refusal (413 beyond the limit, 400 when the connection fails).
    virtual boost::asio::awaitable<std::expected<std::string, Answer>> read(std::size_t limit) = 0;
    // The length that the head announces for a body still to read, if it announces one.
    virtual std::optional<std::uint64_t> announced_length() const { return std::nullopt; }
    // A body of announced length into `sink` as it arrives, with the refusals of read. Other
    // bodies are read whole and then handed over in one piece.
    virtual boost::asio::awaitable<std::expected<void, Answer>> read_into(BodySink& sink,
                                                                          std::size_t limit);
};

class Request {
  public:
    Method method = Method::Get;
    std::string method_text;  // as received, for methods outside the enumeration
    std::string path;         // raw path, without the query
    std::string query;        // raw text after '?', without it
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, arrival order
    std::vector<PathParam> path_params;
    std::string body;  // filled by read_body

    // The first value of a header (name in lower case), or nullptr.
    const std::string* header(std::string_view lower_name) const;
    // How many times a header (name in lower case) came.
    std::size_t header_count(std::string_view lower_name) const;
    // The decoded bytes of a path parameter of the matched route, or nullptr.
    const std::string* path_param(std::string_view name) const;

    // Set by the session; null for requests built in tests without a connection.
    BodySource* body_source = nullptr;
    bool body_taken = false;
    // Set by the frame once the caller's token has been checked (never for a preflight or a
    // refused host or origin): the session keeps only such a caller's connection for its body.
    bool token_checked = false;
};

}  // namespace vtq::server
