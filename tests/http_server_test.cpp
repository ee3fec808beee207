// The local API over real sockets: the back end started in-process on a free port with a fresh
// data folder, plus probe routes that exercise the frame (body reading, panics, path parameters).
// The program started as a process of its own is in local_api_process_test.cpp.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "controllers/db_error.hpp"
#include "http_test_client.hpp"
#include "json/record.hpp"
#include "lib/panic.hpp"
#include "local_api/local_server.hpp"
#include "server/extract.hpp"
#include "test_support.hpp"

using namespace vtq;
using namespace vtq::server;
using vtq::test::http_request;
using vtq::test::HttpConnection;
using vtq::test::HttpResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct ProbeRecord {
    std::string NAME;
    std::optional<std::int32_t> QTY;
};
template <>
struct vtq::json::RecordDescription<ProbeRecord> {
    static constexpr std::string_view name = "ProbeRecord";
    static constexpr std::tuple fields{field("NAME", &ProbeRecord::NAME),
                                       field("QTY", &ProbeRecord::QTY)};
};

namespace {

constexpr std::string_view kVary =
    "origin, access-control-request-method, access-control-request-headers";
// The token header line of hand-written requests.
const std::string kToken = std::string("X-VTQ-Local-Token: ") + vtq::test::kTestLocalToken + "\r\n";

std::atomic<int> probe_runs{0};

boost::asio::awaitable<HandlerResult> probe_body(const AppState&, Request& req) {
    ++probe_runs;
    auto body = co_await read_body(req);
    if (!body) co_return body.error();
    co_return answer_json_text(std::to_string(body->size()), 201);
}

boost::asio::awaitable<HandlerResult> probe_json(const AppState&, Request& req) {
    ++probe_runs;
    auto body = co_await extract_json_bytes(req);
    if (!body) co_return body.error();
    co_return answer_json_text(std::string(*body));
}

boost::asio::awaitable<HandlerResult> probe_record(const AppState&, Request& req) {
    ++probe_runs;
    auto record = co_await extract_json_body<ProbeRecord>(req);
    if (!record) co_return record.error();
    co_return answer_json_text(fmt::format("\"{}/{}\"", record->NAME, record->QTY.value_or(-1)));
}

boost::asio::awaitable<HandlerResult> probe_find(const AppState&, Request& req) {
    auto name = extract_path_parameter(req, "name");
    if (!name) co_return name.error();
    co_return plain_text_answer(200, *name);
}

boost::asio::awaitable<HandlerResult> probe_item(const AppState&, Request& req) {
    ++probe_runs;
    auto id = extract_path_parameter_i32(req, "id");
    if (!id) co_return id.error();
    auto body = co_await extract_json_bytes(req);
    if (!body) co_return body.error();
    co_return answer_json_text(std::to_string(*id));
}

boost::asio::awaitable<HandlerResult> probe_error(const AppState&, Request& req) {
    auto kind = extract_path_parameter_i32(req, "kind");
    if (!kind) co_return kind.error();
    co_return std::unexpected(ApiError{static_cast<ApiErrorKind>(*kind), "x"});
}

boost::asio::awaitable<HandlerResult> probe_panic(const AppState&, Request&) {
    panic(fmt::format("boom {}", 42));
    co_return empty_answer(200);
}

boost::asio::awaitable<HandlerResult> probe_throw(const AppState&, Request& req) {
    if (req.query == "int") throw 42;
    throw std::runtime_error("plain failure");
    co_return empty_answer(200);
}

boost::asio::awaitable<HandlerResult> probe_db(const AppState& state, Request&) {
    auto job = [](db::Connection& c) -> std::expected<int, db::DbErr> {
        auto st = c.prepare("SELECT COUNT(*) FROM APP_PARAMS", db::DbErr::Kind::Query);
        if (!st) return std::unexpected(st.error());
        (void)st->step();
        return sqlite3_column_int(st->raw(), 0);
    };
    auto v = co_await state.db->run(std::move(job));
    if (!v) co_return std::unexpected(controllers::api_error_from_db(v.error()));
    co_return answer_json_text(std::to_string(*v));
}

void mount_probes(Router& r, const AppState& s) {
    r.add(Method::Post, "/probe/body", s, probe_body);
    r.add(Method::Post, "/probe/json", s, probe_json);
    r.add(Method::Post, "/probe/record", s, probe_record);
    r.add(Method::Get, "/probe/find/{name}", s, probe_find);
    r.add(Method::Post, "/probe/items/{id}", s, probe_item);
    r.add(Method::Get, "/probe/error/{kind}", s, probe_error);
    r.add(Method::Post, "/probe/panic", s, probe_panic);
    r.add(Method::Get, "/probe/throw", s, probe_throw);
    r.add(Method::Get, "/probe/db", s, probe_db);
}

LocalServerOptions test_options() {
    LocalServerOptions o;
    o.settings.listen_port = 0;
    o.threads = 2;
    o.extra_routes = mount_probes;
    return o;
}

// Starts quietly: the upgrade lines and the start line go to a captured stdout.
std::unique_ptr<LocalServer> start_quiet(const AppHandle& app, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    std::unique_ptr<LocalServer> s;
    try {
        s = LocalServer::start(app, test_options());
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return s;
}

const std::regex kVersionBody(
    R"re(\{"APP_COMMIT_ID":"a86c46c","APP_ENVIRONMENT":"prod","APP_VERSION_DISPLAY":"2026\.0706\.2241","APP_VERSION_ID":"7\.3\.21","DEVICE_ID":"([0-9a-f-]{36})"\})re");

std::string device_id_of(const HttpResponse& r) {
    std::smatch m;
    if (!std::regex_match(r.body, m, kVersionBody)) return "<no match: " + r.body + ">";
    return m[1];
}

}  // namespace

class LocalApi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new vtq::test::TempDir;
        server_ = start_quiet(AppHandle::with_data_dir(dir_->path()), &start_output_).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    static std::uint16_t port() { return server_->port(); }

    static vtq::test::TempDir* dir_;
    static LocalServer* server_;
    static std::string start_output_;
};
vtq::test::TempDir* LocalApi::dir_ = nullptr;
LocalServer* LocalApi::server_ = nullptr;
std::string LocalApi::start_output_;

TEST_F(LocalApi, StartLineShowsTheBoundUrl) {
    std::string expected =
        "\u2705 Server started on http://127.0.0.1:" + std::to_string(port()) + "\n";
    EXPECT_EQ(server_->url(), "http://127.0.0.1:" + std::to_string(port()));
    EXPECT_TRUE(start_output_.ends_with(expected)) << start_output_;
    EXPECT_NE(port(), 0);
}

TEST_F(LocalApi, VersionAnswerHasItsFiveKeysInByteOrder) {
    auto r = http_request(port(), "GET", "/api/app/get-version");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header_or("content-type"), "application/json");
    EXPECT_EQ(device_id_of(r).size(), 36u) << r.body;
    EXPECT_EQ(device_id_of(r), server_->params().DEVICE_ID.value_or(""));
    // Query string and body are not read.
    auto with_extras = http_request(port(), "GET", "/api/app/get-version?x=1&y", {}, "{\"a\":1}");
    EXPECT_EQ(with_extras.status, 200);
    EXPECT_EQ(with_extras.body, r.body);
}

TEST_F(LocalApi, FrameAnswersForUnmatchedPathsAndMethods) {
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* allow;
    };
    const Case cases[] = {
        {"POST", "/api/app/get-version", 405, "GET,HEAD"},
        {"PUT", "/api/app/get-version", 405, "GET,HEAD"},
        {"GET", "/probe/body", 405, "POST"},
        {"HEAD", "/probe/body", 405, "POST"},
        {"GET", "/api/app/get-version/", 404, nullptr},
        {"GET", "/API/app/get-version", 404, nullptr},
        {"GET", "/api/app/get%2Dversion", 404, nullptr},
        {"GET", "/probe/find/", 404, nullptr},
        {"GET", "/probe/find/a/b", 404, nullptr},
        {"POST", "/api/cashdesk/nowhere", 404, nullptr},
        {"GET", "/", 404, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = http_request(port(), c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header_or("content-length"), "0");
        EXPECT_EQ(r.header("content-type"), nullptr);
        EXPECT_EQ(r.header_or("allow"), c.allow ? c.allow : "<absent>");
        EXPECT_EQ(r.header_or("vary"), kVary);
    }
}

TEST_F(LocalApi, HeadGivesTheGetAnswerWithoutItsBody) {
    HttpConnection c(port());
    auto get = c.request("GET", "/api/app/get-version");
    auto head = c.request("HEAD", "/api/app/get-version");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header_or("content-type"), "application/json");
    EXPECT_EQ(head.header_or("content-length"), std::to_string(get.body.size()));
    // Had a body been sent, this next answer would not parse.
    auto again = c.request("GET", "/api/app/get-version");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, get.body);
}

TEST_F(LocalApi, PreflightIsAnsweredByTheFrameOnAnyPath) {
    for (const char* path : {"/api/cashdesk/tickets/create", "/no/route/here"}) {
        SCOPED_TRACE(path);
        auto r =
            http_request(port(), "OPTIONS", path,
                         {{"Origin", "vtq://localhost"},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "content-type, x-vtq-local-token"}},
                         {}, /*with_token=*/false);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header_or("access-control-allow-origin"), "vtq://localhost");
        EXPECT_EQ(r.header_or("access-control-allow-methods"), "GET,POST");
        EXPECT_EQ(r.header_or("access-control-allow-headers"), "*");
        EXPECT_EQ(r.header("access-control-allow-credentials"), nullptr);
        EXPECT_EQ(r.header("access-control-max-age"), nullptr);
        EXPECT_EQ(r.header("access-control-expose-headers"), nullptr);
        EXPECT_EQ(r.header_or("vary"), kVary);
    }
}

TEST_F(LocalApi, EveryAnswerCarriesTheCrossOriginHeaders) {
    struct Case {
        const char* method;
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/app/get-version", 200},  {"POST", "/probe/body", 201},
        {"GET", "/probe/error/0", 400},        {"GET", "/nowhere", 404},
        {"POST", "/api/app/get-version", 405}, {"POST", "/probe/panic", 500},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        for (bool with_origin : {false, true}) {
            SCOPED_TRACE(std::string(c.target) +
                         (with_origin ? " with Origin" : " without Origin"));
            Headers h;
            if (with_origin) h.emplace_back("Origin", "vtq://localhost");
            auto r = http_request(port(), c.method, c.target, h);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.header_or("vary"), kVary);
            EXPECT_EQ(r.header_or("access-control-allow-origin"),
                      with_origin ? "vtq://localhost" : "<absent>");
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(LocalApi, ForeignOriginsAndHostsAreRefusedBeforeAnyHandler) {
    int before = probe_runs.load();
    struct Case {
        Headers headers;
        const char* text;
    };
    const Case cases[] = {
        {{{"Origin", "http://evil.example"}}, "Forbidden: origin not allowed"},
        {{{"Origin", "null"}}, "Forbidden: origin not allowed"},
        {{{"Host", "evil.example"}}, "Forbidden: host not allowed"},
        {{{"Host", "localhost.evil.example:51900"}}, "Forbidden: host not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.front().second);
        auto r = http_request(port(), "POST", "/probe/body", c.headers, "{}");
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.header_or("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.body, c.text);
        EXPECT_EQ(r.header("access-control-allow-origin"), nullptr);
        auto pre = http_request(port(), "OPTIONS", "/probe/body", c.headers);
        EXPECT_EQ(pre.status, 403);
    }
    EXPECT_EQ(probe_runs.load(), before);
    // Loopback names in any spelling and port are served.
    for (const char* host : {"localhost", "LocalHost:8080", "127.0.0.1:51900", "[::1]:1"}) {
        EXPECT_EQ(http_request(port(), "GET", "/api/app/get-version", {{"Host", host}}).status, 200)
            << host;
    }
}

// Each of these headers twice, both values allowed: refused before any route, whatever the
// method (a preflight too), so that what was checked is the only value there is.
TEST_F(LocalApi, AHostTokenOrOriginHeaderGivenTwiceIsRefusedBeforeAnyRoute) {
    const std::string token = vtq::test::kTestLocalToken;
    struct Case {
        const char* name;
        std::string lines;  // the request's Host, token and Origin lines
        const char* text;
        const char* allow_origin;  // echoed when one allowed origin is known
    };
    const Case cases[] = {
        {"two Host headers",
         "Host: localhost\r\nHost: 127.0.0.1\r\nX-VTQ-Local-Token: " + token +
             "\r\nOrigin: vtq://localhost\r\n",
         "Bad Request: more than one host header", "vtq://localhost"},
        {"two tokens",
         "Host: localhost\r\nX-VTQ-Local-Token: " + token + "\r\nX-VTQ-Local-Token: " + token +
             "\r\n",
         "Bad Request: more than one x-vtq-local-token header", "<absent>"},
        {"two Origin headers",
         "Host: localhost\r\nX-VTQ-Local-Token: " + token +
             "\r\nOrigin: vtq://localhost\r\norigin: vtq://localhost\r\n",
         "Bad Request: more than one origin header", "<absent>"},
    };
    const int before = probe_runs.load();
    for (const auto& c : cases) {
        for (const char* method : {"POST", "OPTIONS"}) {
            SCOPED_TRACE(std::string(c.name) + " " + method);
            HttpConnection conn(port());
            ASSERT_TRUE(conn.send_all(std::string(method) + " /probe/body HTTP/1.1\r\n" + c.lines +
                                      "Content-Length: 2\r\n\r\n{}"));
            auto r = conn.read_response();
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body, c.text);
            EXPECT_EQ(r.header_or("vary"), kVary);
            EXPECT_EQ(r.header_or("access-control-allow-origin"), c.allow_origin);
        }
    }
    EXPECT_EQ(probe_runs.load(), before);
    // The same requests with each header once are served.
    EXPECT_EQ(http_request(port(), "POST", "/probe/body", {{"Origin", "vtq://localhost"}}, "{}")
                  .status,
              201);
}

TEST_F(LocalApi, BodyOfExactlyTheLimitIsReadAndOneByteMoreIsRefused) {
    std::string body(kBodyLimit, 'a');
    {
        HttpConnection c(port());
        auto r = c.request("POST", "/probe/body", {}, body);
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(r.body, std::to_string(kBodyLimit));
    }
    int before = probe_runs.load();
    body.push_back('a');
    {
        HttpConnection c(port());
        c.send_all(HttpConnection::request_text("POST", "/probe/body",
                                                {{"Origin", "vtq://localhost"}}, body));
        auto r = c.read_response();
        EXPECT_EQ(r.status, 413);
        EXPECT_EQ(r.header_or("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded");
        EXPECT_EQ(r.header_or("access-control-allow-origin"), "vtq://localhost");
        EXPECT_EQ(r.header_or("vary"), kVary);
    }
    // The probe counts its start; what matters is that the body never reached it.
    EXPECT_EQ(probe_runs.load(), before + 1);
    // Chunked bodies are counted as they arrive.
    {
        HttpConnection c(port());
        std::string chunk(8 * 1024 * 1024, 'b');
        std::string head =
            "POST /probe/body HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n" +
            kToken + "\r\n";
        c.send_all(head);
        bool refused = false;
        for (std::size_t sent = 0; sent <= kBodyLimit; sent += chunk.size()) {
            std::ostringstream size;
            size << std::hex << chunk.size() << "\r\n";
            if (!c.send_all(size.str()) || !c.send_all(chunk) || !c.send_all("\r\n")) {
                refused = true;
                break;
            }
        }
        auto r = c.read_response();
        EXPECT_EQ(r.status, 413) << refused;
    }
}

TEST_F(LocalApi, UnreadBodiesOfServedRequestsLeaveTheConnectionUsable) {
    HttpConnection c(port());
    auto a = c.request("GET", "/api/app/get-version", {}, std::string(100000, 'z'));
    EXPECT_EQ(a.status, 200);
    auto b = c.request("GET", "/api/app/get-version", {}, "ignored body");
    EXPECT_EQ(b.status, 200);
    auto d = c.request("GET", "/api/app/get-version");
    EXPECT_EQ(d.status, 200);
    // A refusal does not read the body: its connection ends with the answer.
    auto refused = c.request("POST", "/api/app/get-version", {}, std::string(100000, 'z'));
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.header_or("connection"), "close");
    EXPECT_TRUE(c.peer_closed());
}

TEST_F(LocalApi, ChunkedAndExpectContinueBodiesAreRead) {
    {
        HttpConnection c(port());
        c.send_all(
            "POST /probe/json HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n" +
            kToken + "\r\n3\r\n{\"k\r\n4\r\n\":1}\r\n0\r\n\r\n");
        auto r = c.read_response();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "{\"k\":1}");
        EXPECT_EQ(c.request("GET", "/api/app/get-version").status, 200);
    }
    {
        // The go-ahead comes only once the handler reads the body.
        HttpConnection c(port());
        c.send_all(
            "POST /probe/body HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
            "Content-Length: 5\r\n" +
            kToken + "\r\n");
        auto interim = c.read_response();
        EXPECT_EQ(interim.status, 100);
        c.send_all("hello");
        auto r = c.read_response();
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(r.body, "5");
    }
    {
        // A handler that never reads it: no go-ahead, the answer, and the connection ends.
        HttpConnection c(port());
        c.send_all(
            "POST /api/app/get-version HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
            "Content-Length: 5\r\n" +
            kToken + "\r\n");
        auto r = c.read_response();
        EXPECT_EQ(r.status, 405);
        EXPECT_TRUE(c.peer_closed());
    }
}

TEST_F(LocalApi, JsonBodyNeedsAJsonContentTypeBeforeItIsRead) {
    struct Case {
        const char* content_type;  // nullptr: none
        int status;
    };
    const Case cases[] = {
        {nullptr, 415},
        {"text/plain", 415},
        {"application/jsonx", 415},
        {"application/json", 200},
        {"Application/JSON; charset=utf-8", 200},
        {"application/vnd.api+json", 200},
        // The whole value must be tabs and visible ASCII, its parameters too.
        {"application/json; x=\xE9", 415},
        {"application/json;\tcharset=utf-8", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type ? c.content_type : "(none)");
        Headers h;
        if (c.content_type) h.emplace_back("Content-Type", c.content_type);
        auto r = http_request(port(), "POST", "/probe/json", h, "{\"k\":1}");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 415) {
            EXPECT_EQ(r.header_or("content-type"), "text/plain; charset=utf-8");
            EXPECT_EQ(r.body, "Expected request with `Content-Type: application/json`");
        } else {
            EXPECT_EQ(r.body, "{\"k\":1}");
        }
    }
}

TEST_F(LocalApi, RecordBodiesAreReadOrRefusedWithTheReadersMessage) {
    struct Case {
        const char* body;
        int status;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"NAME":"a","QTY":2,"OTHER":[1]})", 200, R"("a/2")"},
        {"", 400,
         "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
        {"{\"NAME\":", 400,
         "Failed to parse the request body as JSON: NAME: EOF while parsing a value at line 1 "
         "column 8"},
        {R"({"QTY":1})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `NAME` at line 1 "
         "column 9"},
        {R"({"NAME":5})", 422,
         "Failed to deserialize the JSON body into the target type: NAME: invalid type: integer "
         "`5`, expected a string at line 1 column 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = http_request(port(), "POST", "/probe/record",
                              {{"Content-Type", "application/json"}}, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.answer);
        EXPECT_EQ(r.header_or("content-type"),
                  c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
    }
}

TEST_F(LocalApi, PathParametersArriveDecodedAndAreCheckedBeforeTheBody) {
    auto r = http_request(port(), "GET", "/probe/find/a%20b%C3%A9%2F%zz");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "a b\xC3\xA9/%zz");

    auto bad = http_request(port(), "GET", "/probe/find/ok%FF");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.header_or("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(bad.body, "Invalid URL: Invalid UTF-8 in `name`");

    // No content type and no JSON: the path is what the answer names.
    auto item = http_request(port(), "POST", "/probe/items/abc", {}, "not json");
    EXPECT_EQ(item.status, 400);
    EXPECT_EQ(item.body, "Invalid URL: Cannot parse `id` with value `abc` to a `i32`");
    auto ok = http_request(port(), "POST", "/probe/items/-7",
                           {{"Content-Type", "application/json"}}, "{}");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "-7");
    EXPECT_EQ(http_request(port(), "POST", "/probe/items/2147483648", {}, "{}").status, 400);
}

TEST_F(LocalApi, ApiErrorsAnswerTheirStatusWithJson) {
    const std::pair<int, int> cases[] = {{0, 400}, {1, 401}, {2, 403},
                                         {3, 404}, {4, 409}, {5, 500}};
    for (auto [kind, status] : cases) {
        auto r = http_request(port(), "GET", "/probe/error/" + std::to_string(kind));
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.header_or("content-type"), "application/json");
        EXPECT_EQ(r.body, "{\"Message\":\"x\",\"status\":" + std::to_string(status) + "}");
    }
}

TEST_F(LocalApi, ConcurrentKeepAliveClientsAreServedAlike) {
    std::string expected = http_request(port(), "GET", "/api/app/get-version").body;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
            HttpConnection c(port());
            for (int k = 0; k < 50; ++k) {
                auto r = c.request("GET", k % 2 ? "/api/app/get-version" : "/probe/db");
                if (r.status == 200 && r.body == (k % 2 ? expected : "1")) ++good;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(good.load(), 400);
}

TEST_F(LocalApi, HandlersRunTheirDatabaseWorkOnTheDatabaseThread) {
    auto r = http_request(port(), "GET", "/probe/db");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "1");
}

TEST_F(LocalApi, PanicsAnswer500AndTheServerGoesOn) {
    struct Case {
        const char* method;
        const char* target;
        const char* message;
    };
    const Case cases[] = {
        {"POST", "/probe/panic", "boom 42"},
        {"GET", "/probe/throw", "plain failure"},
        {"GET", "/probe/throw?int", "Unknown panic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        HttpConnection conn(port());
        testing::internal::CaptureStderr();
        auto r = conn.request(c.method, c.target);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.header_or("content-type"), "application/json");
        std::string prefix = std::string("{\"HttpStatusCode\":500,\"Message\":\"") + c.message +
                             "\",\"StackTrace\":\"0: ";
        EXPECT_TRUE(r.body.starts_with(prefix)) << r.body.substr(0, 200);
        EXPECT_TRUE(r.body.ends_with("\"}"));
        EXPECT_GT(r.body.size(), prefix.size() + 20);
        // Function names only: no source path of the build machine.
        EXPECT_EQ(r.body.find(VTQ_SOURCE_DIR), std::string::npos) << r.body.substr(0, 400);
        EXPECT_EQ(r.body.find(".cpp:"), std::string::npos) << r.body.substr(0, 400);
        EXPECT_EQ(r.body.find(".hpp:"), std::string::npos);
        if (std::string_view(c.message) != "Unknown panic") {
            EXPECT_NE(err.find(std::string("Panic occurred: ") + c.message + " at "),
                      std::string::npos)
                << err;
        }
        // Same connection, next request.
        auto next = conn.request("GET", "/api/app/get-version");
        EXPECT_EQ(next.status, 200);
    }
}

// The back end binds its port before its slow steps (the database's upgrade): a client that
// connects in between waits in the listen queue and is answered once the API serves, and a start
// that stops before serving refuses the connections still waiting.
TEST(LocalApiStart, AConnectionMadeBeforeTheApiServesWaitsForItsAnswer) {
    ServerSettings settings;
    settings.listen_port = 0;
    settings.local_token = vtq::test::kTestLocalToken;
    const AppState state;  // outlives the server
    auto http = HttpServer::bind(settings, 2);
    HttpConnection early(http->port());
    ASSERT_TRUE(early.send_all(HttpConnection::request_text("GET", "/probe/find/early")));
    Router router;
    mount_probes(router, state);
    http->serve(std::make_shared<Frame>(Frame{std::move(router), AccessPolicy(settings)}));
    auto answer = early.read_response();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "early");

    auto stopped = HttpServer::bind(settings, 2);
    HttpConnection waiting(stopped->port());
    ASSERT_TRUE(waiting.send_all(HttpConnection::request_text("GET", "/probe/find/late")));
    stopped->stop();
    EXPECT_EQ(waiting.read_response().status, 0);
}

// The workstation hands the page its address as soon as the port is bound, so that the page shows
// its loading card while the database is made or upgraded: the address is told before the
// database exists, and a request sent then is answered once the API serves, by the upgraded
// database.
TEST(LocalApiStart, TheBoundAddressIsToldBeforeTheDatabaseIsMade) {
    vtq::test::TempDir dir;
    auto data = dir.path() / "data";
    auto options = test_options();
    std::string told;
    bool database_there = true;
    std::unique_ptr<HttpConnection> early;
    options.bound = [&](const std::string& url) {
        told = url;
        database_there = std::filesystem::exists(data / "db.sqlite");
        early = std::make_unique<HttpConnection>(
            static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
        (void)early->send_all(HttpConnection::request_text("GET", "/api/app/get-version"));
    };
    testing::internal::CaptureStdout();
    auto server = LocalServer::start(AppHandle::with_data_dir(data), options);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(told, server->url());
    EXPECT_FALSE(database_there);
    ASSERT_TRUE(early);
    auto answer = early->read_response();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("\"APP_VERSION_ID\":\"7.3.21\""), std::string::npos) << answer.body;
}

TEST(LocalApiStart, DeviceIdSurvivesRestartsAndANullOneIsAnsweredAsNull) {
    vtq::test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    std::string first;
    {
        auto s = start_quiet(app);
        first = device_id_of(http_request(s->port(), "GET", "/api/app/get-version"));
        ASSERT_EQ(first.size(), 36u) << first;
    }
    {
        auto s = start_quiet(app);
        EXPECT_EQ(device_id_of(http_request(s->port(), "GET", "/api/app/get-version")), first);
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "db.sqlite").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "UPDATE APP_PARAMS SET DEVICE_ID = NULL", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    {
        auto s = start_quiet(app);
        auto r = http_request(s->port(), "GET", "/api/app/get-version");
        EXPECT_EQ(
            r.body,
            "{\"APP_COMMIT_ID\":\"a86c46c\",\"APP_ENVIRONMENT\":\"prod\",\"APP_VERSION_DISPLAY\":"
            "\"2026.0706.2241\",\"APP_VERSION_ID\":\"7.3.21\",\"DEVICE_ID\":null}");
    }
}
