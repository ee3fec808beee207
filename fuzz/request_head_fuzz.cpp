// Fuzzes the reading of a request head: any bytes, delivered in two pieces as a socket may deliver
// them, go through the HTTP parser with the server's bound on a head's bytes (its bound on lines
// is the session's own count, left out here), then through what the frame does with a head before
// any handler runs (host and origin policy, route matching with path parameters, content-type
// test). Each must end in a request or in one refusal, never in a crash, a hang or undefined
// behaviour.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/utf8.hpp"
#include "server/access_policy.hpp"
#include "server/extract.hpp"
#include "server/http_head.hpp"
#include "server/http_types.hpp"
#include "server/router.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace vtq::server;

void check(bool condition) {
    if (!condition) std::abort();
}

boost::asio::awaitable<HandlerResult> no_handler(Request&) { co_return empty_answer(200); }

// Literal routes, routes with one and two parameters, one method and two on one path: the shapes
// of the route table, not its list.
const Router& router() {
    static const Router r = [] {
        Router r;
        r.add(Method::Get, "/api/app/get-version", no_handler);
        r.add(Method::Post, "/api/cashdesk/tickets/create", no_handler);
        r.add(Method::Post, "/api/cashdesk/tickets/update/{do_piece_internal}", no_handler);
        r.add(Method::Get, "/api/cashdesk/tickets/find/{do_piece_internal}", no_handler);
        r.add(Method::Post, "/api/cashdesk/pdevice/update/{id}", no_handler);
        r.add(Method::Get, "/probe/{a}/x/{b}", no_handler);
        r.add(Method::Post, "/probe/{a}/x/{b}", no_handler);
        return r;
    }();
    return r;
}

const AccessPolicy& policy() {
    static const AccessPolicy p = [] {
        ServerSettings s;
        s.allowed_origins = {"https://shop.example"};
        s.allowed_hosts = {"caisse.local", "poste:8080"};
        return AccessPolicy(s);
    }();
    return p;
}

// Feeds the two pieces to the parser as the session's reads would; true once the head is complete.
bool parse_head(http::request_parser<http::empty_body>& p, std::string_view first,
                std::string_view second) {
    std::string pending;
    beast::error_code ec;
    bool got_some = false;
    for (std::string_view piece : {first, second}) {
        if (piece.empty()) continue;  // a read delivers at least one byte
        got_some = true;
        pending.append(piece);
        std::size_t used = p.put(boost::asio::buffer(pending), ec);
        check(used <= pending.size());
        pending.erase(0, used);
        if (ec == http::error::need_more) {
            ec = {};
            continue;
        }
        if (ec) return false;
        if (p.is_header_done()) return true;
    }
    // The end of the stream before any byte is the session's own case (a closed connection).
    if (!got_some) return false;
    if (!p.is_header_done()) p.put_eof(ec);
    return !ec && p.is_header_done();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t at = std::min(split, bytes.size());

    http::request_parser<http::empty_body> parser;
    // The session's own bound on a head's bytes.
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);
    parser.eager(false);
    if (!parse_head(parser, bytes.substr(0, at), bytes.substr(at))) return 0;

    const auto& msg = parser.get();
    Request req;
    req.method_text = std::string(msg.method_string());
    req.method = method_from_name(req.method_text);
    std::string_view target = msg.target();
    check(!target.empty());
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& field : msg) {
        req.headers.emplace_back(lower_ascii(field.name_string()), std::string(field.value()));
    }

    if (const std::string* host = req.header("host")) (void)policy().host_allowed(*host);
    if (const std::string* origin = req.header("origin")) (void)policy().origin_allowed(*origin);
    (void)is_json_content_type(req);
    if (auto len = parser.content_length()) check(*len <= UINT64_MAX);

    RouteMatch m = router().match(req.method, req.path);
    switch (m.outcome) {
        case RouteMatch::Outcome::Found:
            check(m.handler != nullptr);
            req.path_params = std::move(m.params);
            for (const auto& param : req.path_params) {
                auto text = extract_path_parameter(req, param.name);
                if (text) {
                    check(vtq::is_valid_utf8(*text));
                } else {
                    check(text.error().status == 400);
                }
                auto number = extract_path_parameter_i32(req, param.name);
                if (!number) check(number.error().status == 400);
            }
            break;
        case RouteMatch::Outcome::MethodNotAllowed:
            check(!m.allow.empty());
            break;
        case RouteMatch::Outcome::NotFound:
            break;
    }
    std::string decoded = percent_decode(req.path);
    check(decoded.size() <= req.path.size());
    return 0;
}
