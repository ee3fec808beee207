#pragma once
// Method + path to handler. Paths are compared segment by segment on the raw (still encoded)
// path: literal segments exactly (case and trailing slash count), a `{name}` segment matches one
// non-empty segment whose percent-decoded bytes reach the handler under that name.
//
// A handler takes the request alone; one written against a state of its own (the application's
// context, which the frame never looks into) is bound with it when it is mounted:
//     router.add(Method::Post, "/api/cashdesk/tickets/create", state, create_ticket_handler);
// where the handler is
//     boost::asio::awaitable<HandlerResult> create_ticket_handler(const State& state,
//                                                                 Request& req);
// The state must outlive the server, so a handler may hold the reference across co_await.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/api_error.hpp"
#include "server/http_types.hpp"

namespace vtq::server {

// A handler's own answer (success, or a framework refusal from an extractor) or its ApiError.
using HandlerResult = std::expected<Answer, ApiError>;
using Handler = std::function<boost::asio::awaitable<HandlerResult>(Request&)>;

struct RouteMatch {
    enum class Outcome { Found, MethodNotAllowed, NotFound };
    Outcome outcome = Outcome::NotFound;
    const Handler* handler = nullptr;  // Found
    std::string_view allow;            // MethodNotAllowed: "GET,HEAD", "POST", ...
    std::vector<PathParam> params;     // Found: decoded values
};

class Router {
  public:
    // Registers one route; a GET route also answers HEAD. Registering the same method and path
    // twice, or a malformed pattern, is a programming fault (panic).
    void add(Method method, std::string_view path, Handler handler);
    // The same for a handler of (state, request), the state held by reference. The binding is
    // two pointers at most, kept inside the std::function without an allocation.
    template <class State, class Fn>
    void add(Method method, std::string_view path, const State& state, Fn fn) {
        add(method, path, Handler([&state, fn](Request& req) { return fn(state, req); }));
    }

    RouteMatch match(Method method, std::string_view path) const;

    std::size_t route_count() const { return route_count_; }

  private:
    struct Segment {
        std::string text;  // literal text, or the parameter's name
        bool param = false;
    };
    struct Entry {
        std::string pattern;
        std::vector<Segment> segments;
        std::vector<std::pair<Method, Handler>> methods;  // registration order
        std::string allow;
    };

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };

    const Entry* find_entry(std::string_view path, std::vector<PathParam>* params) const;
    static void fill_outcome(const Entry& e, Method method, RouteMatch& m);

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> literal_;
    std::vector<std::size_t> with_params_;
    std::size_t route_count_ = 0;
};

// %XX sequences decoded; a '%' not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view s);

}  // namespace vtq::server
