#include "server/frame.hpp"

#include <exception>
#include <optional>

#include "lib/panic.hpp"
#include "server/api_error.hpp"
#include "server/panic_answer.hpp"

namespace vtq::server {

namespace {

void add_cross_origin(Answer& a, const std::string* origin) {
    if (origin) a.headers.emplace_back("access-control-allow-origin", *origin);
    a.headers.emplace_back("vary", kVaryValue);
}

// Headers a request may carry once at most: two Host headers may name two places (a proxy reads
// one, this server another), and of two tokens or two origins no single one is what was checked.
constexpr std::string_view kSingleHeaders[] = {"host", "origin", kLocalTokenHeader};

// The request's one Origin when it is allowed: the value an answer may echo.
const std::string* allowed_origin(const Frame& frame, const Request& req) {
    const std::string* origin = req.header("origin");
    if (!origin || req.header_count("origin") != 1 || !frame.policy.origin_allowed(*origin))
        return nullptr;
    return origin;
}

// Runs the handler; whatever escapes it is a panic and gets the 500 answer.
boost::asio::awaitable<Answer> run_handler(const Handler& handler, Request& req) {
    std::optional<HandlerResult> result;
    std::optional<std::string> panic_text;
    try {
        // No temporaries inside the co_await expression: g++ 12 mishandles their lifetimes there.
        boost::asio::awaitable<HandlerResult> pending = handler(req);
        HandlerResult r = co_await std::move(pending);
        result.emplace(std::move(r));
    } catch (const Panic& p) {
        panic_text = p.message();  // the hook already ran where it was raised
    } catch (const std::exception& e) {
        // Not raised through vtq::panic: the hook has not seen it yet.
        panic_hook(e.what(), true, location_text(std::source_location::current()));
        panic_text = e.what();
    } catch (...) {
        panic_hook("", false, location_text(std::source_location::current()));
        panic_text = std::string(kUnknownPanicText);
    }
    if (panic_text) co_return handle_server_panic(std::move(*panic_text));
    if (!*result) co_return api_error_into_response(std::move(result->error()));
    co_return std::move(**result);
}

}  // namespace

boost::asio::awaitable<Answer> dispatch(const Frame& frame, Request& req) {
    for (std::string_view name : kSingleHeaders) {
        if (req.header_count(name) > 1) {
            Answer a = plain_text_answer(400, "Bad Request: more than one " +
                                                  std::string(name) + " header");
            add_cross_origin(a, allowed_origin(frame, req));
            co_return a;
        }
    }
    const std::string* origin = req.header("origin");
    const std::string* host = req.header("host");
    if (!host || !frame.policy.host_allowed(*host)) {
        Answer a = plain_text_answer(403, "Forbidden: host not allowed");
        add_cross_origin(a, allowed_origin(frame, req));
        co_return a;
    }
    if (origin && !frame.policy.origin_allowed(*origin)) {
        Answer a = plain_text_answer(403, "Forbidden: origin not allowed");
        add_cross_origin(a, nullptr);
        co_return a;
    }

    // Checked on the head, before the router and before any body is read: a caller without the
    // secret learns nothing of the routes and makes the process hold nothing of its body.
    if (req.method != Method::Options && !frame.policy.token_valid(req.header(kLocalTokenHeader))) {
        Answer a = api_error_into_response(
            ApiError{ApiErrorKind::Unauthorized, std::string(kLocalTokenRefusal)});
        add_cross_origin(a, origin);
        co_return a;
    }
    req.token_checked = req.method != Method::Options;

    Answer answer;
    if (req.method == Method::Options) {
        answer = empty_answer(200);
        answer.headers.emplace_back("access-control-allow-methods", kAllowMethods);
        answer.headers.emplace_back("access-control-allow-headers", "*");
    } else {
        RouteMatch m = frame.router.match(req.method, req.path);
        switch (m.outcome) {
            case RouteMatch::Outcome::NotFound:
                answer = empty_answer(404);
                break;
            case RouteMatch::Outcome::MethodNotAllowed:
                answer = empty_answer(405);
                answer.headers.emplace_back("allow", m.allow);
                break;
            case RouteMatch::Outcome::Found:
                req.path_params = std::move(m.params);
                answer = co_await run_handler(*m.handler, req);
                break;
        }
    }
    add_cross_origin(answer, origin);
    co_return answer;
}

}  // namespace vtq::server
