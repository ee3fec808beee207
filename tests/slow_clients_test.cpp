// Stuck and slow clients against the real server: heads and bodies that trickle, connections that
// say nothing, a flood past the connection bound. Each time the other clients must still be served
// at once, and stopping must not wait for the stuck ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "dtos/vtq_tick_item_entete_dto.hpp"
#include "http_test_client.hpp"
#include "json/writer.hpp"
#include "local_api/local_server.hpp"
#include "reliability/local_api_process.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_syncdown_body.hpp"
#include "syncdown/syncdown_api.hpp"
#include "test_support.hpp"
#include "ticket/ticket_records.hpp"

using namespace vtq;
using namespace vtq::server;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A socket that writes what it is told and notices when the server closes it, without blocking.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) closed_ = true;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // False once the server no longer takes what is sent (it closed, or reset the connection).
    bool send(std::string_view data) {
        if (::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) >= 0) return true;
        closed_ = true;
        return false;
    }
    // Reads what has arrived within `wait`; true once the server has closed (end of file, reset).
    bool closed(std::chrono::milliseconds wait = 0ms) {
        auto until = Clock::now() + wait;
        while (!closed_) {
            pollfd p{fd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0)
                break;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                closed_ = true;
            } else {
                received.append(buf, static_cast<std::size_t>(n));
            }
        }
        return closed_;
    }
    // Whether some of an answer has arrived, without taking it off the socket (a client that
    // does not read keeps the server's write blocked).
    bool has_pending_bytes() {
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Waits up to `wait` for a whole answer (its head and the body its Content-Length gives).
    bool got_whole_answer(std::chrono::milliseconds wait) {
        auto until = Clock::now() + wait;
        auto whole = [&] {
            auto end = received.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            auto at = received.find("Content-Length: ");
            if (at == std::string::npos || at > end) return true;
            return received.size() >= end + 4 + std::stoul(received.substr(at + 16));
        };
        while (!whole() && !closed_ && Clock::now() < until) closed(10ms);
        return whole();
    }
    // Waits up to `wait` for `text` to have arrived.
    bool got(std::string_view text, std::chrono::milliseconds wait) {
        auto until = Clock::now() + wait;
        while (received.find(text) == std::string::npos && !closed_ && Clock::now() < until) {
            closed(10ms);
        }
        return received.find(text) != std::string::npos;
    }
    std::string received;

  private:
    int fd_ = -1;
    bool closed_ = false;
};

std::string head(std::string_view method, std::string_view target, std::string_view extra = {},
                 std::string_view token = vtq::test::kTestLocalToken) {
    std::string h = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: localhost\r\nX-VTQ-Local-Token: " + std::string(token) +
                    "\r\n";
    return h.append(extra);
}

// Handlers of /probe/body started: a test waits on it for its bodies to be under way.
std::atomic<int> body_reads{0};

boost::asio::awaitable<HandlerResult> probe_body(const AppState&, Request& req) {
    ++body_reads;
    auto body = co_await read_body(req);
    if (!body) co_return body.error();
    co_return answer_json_text(std::to_string(body->size()), 201);
}

// An answer far larger than what the sockets between server and client can hold.
constexpr std::size_t kLargeAnswer = 64 * 1024 * 1024;
boost::asio::awaitable<HandlerResult> probe_large(const AppState&, Request&) {
    co_return answer_json_text(std::string(kLargeAnswer, '7'));
}

// The settings of these tests: every deadline short, and distinct, so that each cut shows which
// one made it.
ServerSettings short_settings() {
    ServerSettings s;
    s.listen_port = 0;
    s.head_timeout = 2000ms;
    s.idle_timeout = 3000ms;
    s.body_timeout = 2000ms;
    s.body_min_rate = 1024;
    s.write_timeout = 1500ms;
    s.max_connections = 24;
    return s;
}

std::unique_ptr<LocalServer> start_server(const std::filesystem::path& dir, ServerSettings s) {
    LocalServerOptions o;
    o.settings = std::move(s);
    o.threads = 2;
    o.extra_routes = [](Router& r, const AppState& s) {
        r.add(Method::Post, "/probe/body", s, probe_body);
        r.add(Method::Get, "/probe/large", s, probe_large);
    };
    testing::internal::CaptureStdout();
    auto server = LocalServer::start(AppHandle::with_data_dir(dir), std::move(o));
    testing::internal::GetCapturedStdout();
    return server;
}

// Polls `done` every 5 ms until it holds or a deadline far past any load passes; its last value.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds patience = 60s) {
    const auto deadline = Clock::now() + patience;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
}

// A normal client's request on a fresh connection, answered within `bound`: a fraction of the
// deadline that a client held behind the slow ones would wait for, which each case derives from
// its own settings; its time, or a failure.
::testing::AssertionResult served_promptly(std::uint16_t port, std::chrono::milliseconds bound) {
    auto start = Clock::now();
    auto r = vtq::test::http_request(port, "GET", "/api/app/get-version");
    auto took = Clock::now() - start;
    if (r.status != 200) return ::testing::AssertionFailure() << "status " << r.status;
    if (took > bound)
        return ::testing::AssertionFailure()
               << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
               << " ms";
    return ::testing::AssertionSuccess();
}

// One server for the cases of a suite, started with `Settings()`.
template <ServerSettings (*Settings)()>
class SharedServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new vtq::test::TempDir;
        server_ = start_server(dir_->path(), Settings()).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
    }
    static std::uint16_t port() { return server_->port(); }
    static inline vtq::test::TempDir* dir_ = nullptr;
    static inline LocalServer* server_ = nullptr;
};
using SlowClientServer = SharedServer<short_settings>;

// Bodies with a long window: a client kept out behind a body, or a body read to its end, waits
// for that window; one let in, or a body left unread, is done with long before, even on a loaded
// machine.
constexpr std::chrono::milliseconds kBodyWindow = 60s;
ServerSettings long_body_window() {
    ServerSettings s = short_settings();
    s.body_timeout = kBodyWindow;
    return s;
}

// One way of being slow: what the client sends first, then at each tick of 100 ms, and within
// which span (from the start) the server must have closed it.
struct SlowCase {
    const char* name;
    std::string first;
    std::string tick;
    bool answer_first;  // the first bytes are a whole request: its answer is read before ticking
    std::chrono::milliseconds closed_after;
    std::chrono::milliseconds closed_before;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowClientIsCut : public SlowClientServer, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowClientIsCut, AtItsDeadlineWhileOthersAreServed) {
    const SlowCase& c = GetParam();
    constexpr int kCrowd = 8;
    std::vector<std::unique_ptr<RawClient>> crowd;
    auto start = Clock::now();
    for (int i = 0; i < kCrowd; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port()));
        crowd.back()->send(c.first);
    }
    if (c.answer_first) {
        for (auto& s : crowd) ASSERT_TRUE(s->got_whole_answer(60s)) << s->received;
        start = Clock::now();
    }
    // A client held behind the crowd would wait for the crowd's deadline: half of its earliest
    // moment tells the two apart.
    const auto beside = c.closed_after / 2;
    std::vector<std::optional<Clock::duration>> cut(kCrowd);
    std::vector<std::string> received_before(kCrowd);
    for (int i = 0; i < kCrowd; ++i) received_before[i] = crowd[i]->received;
    vtq::test::HttpConnection kept(port());
    while (Clock::now() - start < c.closed_before + 500ms) {
        for (int i = 0; i < kCrowd; ++i) {
            if (cut[i]) continue;
            crowd[i]->send(c.tick);
            if (crowd[i]->closed()) cut[i] = Clock::now() - start;
        }
        bool all_cut = std::all_of(cut.begin(), cut.end(), [](auto& t) { return t.has_value(); });
        if (all_cut) break;
        EXPECT_TRUE(served_promptly(port(), beside));
        auto t0 = Clock::now();
        EXPECT_EQ(kept.request("GET", "/api/app/get-version").status, 200);
        EXPECT_LT(Clock::now() - t0, beside);
        std::this_thread::sleep_for(100ms);
    }
    for (int i = 0; i < kCrowd; ++i) {
        ASSERT_TRUE(cut[i]) << "client " << i << " still open";
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*cut[i]);
        EXPECT_GE(ms, c.closed_after) << "client " << i << " cut after " << ms.count() << " ms";
        EXPECT_LE(ms, c.closed_before) << "client " << i << " cut after " << ms.count() << " ms";
        // Cut without an answer of its own: nothing arrived after what it had before.
        EXPECT_EQ(crowd[i]->received, received_before[i]) << "client " << i;
    }
}

const std::string kBodyHead =
    head("POST", "/probe/body", "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n");

INSTANTIATE_TEST_SUITE_P(
    Server, SlowClientIsCut,
    ::testing::Values(
        // Idle deadline (3 s) for a connection that never speaks; head deadline (2 s) for a
        // head that trickles a byte at a time.
        SlowCase{"SilentConnection", "", "", false, 2800ms, 4300ms},
        SlowCase{"HeadTrickle", head("GET", "/api/app/get-version", "X-Slow: "), "a", false, 1800ms,
                 3300ms},
        // Idle deadline after an answer, then the head deadline once the next head began.
        SlowCase{"IdleKeepAlive", head("GET", "/api/app/get-version", "\r\n"), "", true, 2800ms,
                 4300ms},
        SlowCase{"SecondHeadTrickle",
                 head("GET", "/api/app/get-version", "\r\n") + "GET /api/app/get-version", "b",
                 true, 1800ms, 3300ms},
        // Body windows (2 s, 1024 bytes a second): 10 bytes a tick is 100 bytes a second.
        SlowCase{"BodyTrickleReadByHandler", kBodyHead, "0123456789", false, 1800ms, 3300ms},
        SlowCase{"ChunkedBodyTrickle",
                 head("POST", "/probe/body",
                      "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"),
                 "1\r\na\r\n", false, 1800ms, 3300ms},
        // Not read by its handler (a GET served with a body), discarded after the answer at the
        // same rate. (A body refused on its head is not read at all: see RefusedHead.)
        SlowCase{"UnreadBodyTrickle",
                 head("GET", "/api/app/get-version", "Content-Length: 100000\r\n\r\n"),
                 "0123456789", true, 1800ms, 3300ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SlowClientServer, SteadyClientsWithinTheLimitsAreNotCut) {
    // Requests 1 s apart on one connection (idle deadline 3 s), and a body of 24 KiB sent at
    // 8 KiB a second (minimum 1 KiB a second): both go through.
    vtq::test::HttpConnection kept(port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kept.request("GET", "/api/app/get-version").status, 200) << "request " << i;
        std::this_thread::sleep_for(1000ms);
    }
    RawClient body(port());
    body.send(head("POST", "/probe/body",
                   "Content-Type: application/json\r\nContent-Length: 24578\r\n\r\n\""));
    for (int i = 0; i < 12; ++i) {
        body.send(std::string(2048, 'x'));
        std::this_thread::sleep_for(250ms);
    }
    body.send("\"");
    body.closed(1000ms);
    EXPECT_NE(body.received.find("HTTP/1.1 201"), std::string::npos) << body.received;
    EXPECT_NE(body.received.find("\r\n\r\n24578"), std::string::npos) << body.received;
}

TEST(SlowClientBound, AFloodPastTheBoundClosesTheLongestWaitingConnections) {
    // 60 connections that say nothing, with a bound of 24: the oldest make room for the newer.
    // No deadline of their own may close them while the test looks. A newcomer kept out would
    // wait for a silent connection's idle deadline; a quarter of it tells the two apart.
    vtq::test::TempDir dir;
    ServerSettings s = short_settings();
    s.idle_timeout = 60s;
    auto server = start_server(dir.path(), s);
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 60; ++i) flood.push_back(std::make_unique<RawClient>(server->port()));
    EXPECT_TRUE(served_promptly(server->port(), s.idle_timeout / 4));
    int open = 0;
    auto within_the_bound = [&] {
        open = 0;
        for (auto& c : flood) open += c->closed() ? 0 : 1;
        return open <= 24;
    };
    EXPECT_TRUE(eventually(within_the_bound)) << open << " open";
    EXPECT_GE(open, 18);  // only what the bound asks was closed
    EXPECT_TRUE(flood.front()->closed());
    EXPECT_FALSE(flood.back()->closed());
}

TEST_F(SlowClientServer, PastTheBoundWithEveryConnectionBusyANewOneIsClosedAtOnce) {
    // 24 bodies arriving at 2 KiB per 100 ms (above the minimum rate): busy, never cut for a
    // newcomer. A new connection is closed without an answer; once they end, it is served.
    std::vector<std::unique_ptr<RawClient>> busy;
    const int reads_before = body_reads.load();
    // Far longer than what is fed them, however long the test waits.
    const std::string long_body =
        head("POST", "/probe/body",
             "Content-Type: application/json\r\nContent-Length: 100000000\r\n\r\n");
    for (int i = 0; i < 24; ++i) {
        busy.push_back(std::make_unique<RawClient>(port()));
        busy.back()->send(long_body);
    }
    // Every body is being read by its handler, its client feeding it meanwhile.
    auto feed = [&] {
        for (auto& b : busy) b->send(std::string(2048, 'x'));
    };
    ASSERT_TRUE(eventually([&] {
        feed();
        std::this_thread::sleep_for(100ms);
        return body_reads.load() - reads_before == 24;
    }));
    RawClient refused(port());
    refused.send(head("GET", "/api/app/get-version", "\r\n"));
    for (int round = 0; round < 5 || (!refused.closed() && round < 100); ++round) {
        feed();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(refused.closed());
    EXPECT_EQ(refused.received, "");
    for (auto& b : busy) EXPECT_FALSE(b->closed()) << "a busy connection was cut";
    busy.clear();
    // Once the server has seen them go, a newcomer is served.
    EXPECT_TRUE(eventually([&] {
        return vtq::test::http_request(port(), "GET", "/api/app/get-version").status == 200;
    }));
}

// A request refused on its head that announced a body, with the first bytes of that body; the
// client goes on trickling the rest (10 bytes every 20 ms, far below the body rate).
struct RefusedHeadCase {
    const char* name;
    std::string head;
    int status;
};
void PrintTo(const RefusedHeadCase& c, std::ostream* os) { *os << c.name; }

// The body trickles below the minimum rate: a server that waited for it, or drained it after the
// answer, would go on until the body window ends.
class RefusedHead : public SharedServer<long_body_window>,
                    public ::testing::WithParamInterface<RefusedHeadCase> {};

TEST_P(RefusedHead, IsAnsweredAndClosedWithTheBodyUnread) {
    const RefusedHeadCase& c = GetParam();
    RawClient client(port());
    auto start = Clock::now();
    ASSERT_TRUE(client.send(c.head + "0123456789"));
    std::optional<Clock::duration> answered, gone;
    while (Clock::now() - start < kBodyWindow / 2 && !gone) {
        if (!answered && client.closed()) answered = Clock::now() - start;
        if (!client.send("0123456789")) gone = Clock::now() - start;
        std::this_thread::sleep_for(20ms);
    }
    // Answered in the request's version; an HTTP/1.0 answer closes without saying so.
    const bool http10 = c.head.find(" HTTP/1.0\r\n") != std::string::npos;
    EXPECT_TRUE(client.received.starts_with((http10 ? "HTTP/1.0 " : "HTTP/1.1 ") +
                                            std::to_string(c.status) + " "))
        << client.received;
    if (!http10) {
        EXPECT_NE(client.received.find("\r\nConnection: close\r\n"), std::string::npos)
            << client.received;
    }
    // The answer and the end of what the server sends come long before the body window, and so
    // does the end of the server's reading (after the answer's short linger).
    ASSERT_TRUE(answered);
    EXPECT_LT(*answered, kBodyWindow / 4);
    ASSERT_TRUE(gone) << "the server still reads the body after half its window";
    EXPECT_LT(*gone, kBodyWindow / 4);
}

std::string body_head(std::string_view method, std::string_view target, std::string_view extra,
                      std::string_view token = vtq::test::kTestLocalToken) {
    return head(method, target, std::string(extra) + "Content-Length: 100000\r\n\r\n", token);
}

INSTANTIATE_TEST_SUITE_P(
    Server, RefusedHead,
    ::testing::Values(
        RefusedHeadCase{"NoToken", body_head("POST", "/probe/body", "", "wrong"), 401},
        RefusedHeadCase{
            "NoTokenChunked",
            head("POST", "/probe/body", "Transfer-Encoding: chunked\r\n\r\na\r\n", "wrong"), 401},
        RefusedHeadCase{"ForeignOrigin",
                        body_head("POST", "/probe/body", "Origin: http://evil.example\r\n"), 403},
        RefusedHeadCase{"NoRoute", body_head("POST", "/nowhere", ""), 404},
        RefusedHeadCase{"WrongMethod", body_head("POST", "/api/app/get-version", ""), 405},
        RefusedHeadCase{
            "NotJson",
            body_head("POST", "/api/cashdesk/tickets/create", "Content-Type: text/plain\r\n"), 415},
        RefusedHeadCase{"BeyondTheLimit",
                        head("POST", "/probe/body",
                             "Content-Length: " + std::to_string(kBodyLimit + 1) + "\r\n\r\n"),
                        413},
        // A transfer coding the server cannot read leaves the end of the body unknown.
        RefusedHeadCase{"UnknownTransferEncoding",
                        head("POST", "/probe/body", "Transfer-Encoding: gzip\r\n\r\n"), 400},
        RefusedHeadCase{"TransferEncodingNotEndingInChunked",
                        head("POST", "/probe/body", "Transfer-Encoding: chunked, identity\r\n\r\n"),
                        400},
        // Chunked after a coding the server does not undo: the body would be taken still coded.
        RefusedHeadCase{"CodedThenChunked",
                        head("POST", "/probe/body", "Transfer-Encoding: gzip, chunked\r\n\r\na\r\n"),
                        400},
        // HTTP/1.0 has no transfer codings: the body's end is unknown to such a peer.
        RefusedHeadCase{"TransferEncodingOnHttp10",
                        "POST /probe/body HTTP/1.0\r\nHost: localhost\r\nX-VTQ-Local-Token: " +
                            std::string(vtq::test::kTestLocalToken) +
                            "\r\nTransfer-Encoding: chunked\r\n\r\na\r\n",
                        400},
        // A header line continued on the next (obs-fold): read differently by different peers.
        RefusedHeadCase{"FoldedHeaderLine",
                        body_head("POST", "/probe/body", "X-Note: one\r\n two\r\n"), 400},
        // A preflight needs no token, and gets no room for a body either.
        RefusedHeadCase{"PreflightWithoutToken",
                        body_head("OPTIONS", "/probe/body",
                                  "Origin: vtq://localhost\r\nAccess-Control-Request-Method: POST\r\n",
                                  ""),
                        200}),
    [](const auto& info) { return std::string(info.param.name); });

// A server whose bodies have a long window, with at most `bound` connections.
std::unique_ptr<LocalServer> start_bounded(const std::filesystem::path& dir, std::size_t bound) {
    ServerSettings s = long_body_window();
    s.max_connections = bound;
    return start_server(dir, s);
}

class RefusedHeadFlood : public ::testing::TestWithParam<RefusedHeadCase> {};

TEST_P(RefusedHeadFlood, TricklingClientsWithoutTheTokenDoNotKeepATokenBearingClientOut) {
    // As many clients as the connection bound, each announcing a body without the token and
    // trickling it; each one closed comes back at once. The page's requests go through all along.
    vtq::test::TempDir dir;
    constexpr std::size_t kBound = 256;
    auto server = start_bounded(dir.path(), kBound);
    // A client kept out waits until a flooder's body falls behind its window and is dropped; one
    // that is let in is answered far sooner, even on a loaded machine, where the flood's own 256
    // clients share its cores: a quarter of that window tells the two apart.
    const auto kept_out = kBodyWindow;
    const std::string refused = GetParam().head;
    std::vector<std::unique_ptr<RawClient>> flood;
    for (std::size_t i = 0; i < kBound; ++i) {
        flood.push_back(std::make_unique<RawClient>(server->port()));
        flood.back()->send(refused);
    }
    auto start = Clock::now();
    int served = 0, rounds = 0;
    while (Clock::now() - start < 3s) {
        for (auto& c : flood) {
            if (c->closed() || !c->send("0123456789")) {
                c = std::make_unique<RawClient>(server->port());
                c->send(refused);
            }
        }
        ++rounds;
        auto ok = served_promptly(server->port(), kept_out / 4);
        EXPECT_TRUE(ok) << "round " << rounds;
        served += ok ? 1 : 0;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(served, rounds);
}

INSTANTIATE_TEST_SUITE_P(
    Server, RefusedHeadFlood,
    ::testing::Values(
        RefusedHeadCase{"NoToken", body_head("POST", "/probe/body", "", "wrong"), 401},
        RefusedHeadCase{"Preflight", body_head("OPTIONS", "/probe/body", "", ""), 200}),
    [](const auto& info) { return std::string(info.param.name); });

// Requests with the token that a handler answers without reading their body: the body is drained
// after the answer, and a connection draining a trickled body makes room for a newcomer at the
// connection bound as an idle one does.
TEST(DrainingBodies, MakeRoomForANewcomerAtTheConnectionBound) {
    vtq::test::TempDir dir;
    constexpr std::size_t kBound = 4;
    auto server = start_bounded(dir.path(), kBound);
    std::vector<std::unique_ptr<RawClient>> draining;
    for (std::size_t i = 0; i < kBound; ++i) {
        draining.push_back(std::make_unique<RawClient>(server->port()));
        ASSERT_TRUE(draining.back()->send(body_head("GET", "/api/app/get-version", "")));
        ASSERT_TRUE(draining.back()->got("\r\n\r\n", kBodyWindow / 2))
            << "no answer before the drain";
    }
    EXPECT_TRUE(served_promptly(server->port(), kBodyWindow / 4));
    // Well before the drain's own deadline (a body window).
    EXPECT_TRUE(draining.front()->closed(kBodyWindow / 2)) << "the oldest drain was not closed";
}

TEST_F(SlowClientServer, AHeadAnnouncingALargeBodyHoldsNoMemoryForIt) {
    // Both I/O threads have served a body before the measure.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vtq::test::http_request(port(), "POST", "/probe/body",
                                          {{"Content-Type", "application/json"}}, "{}")
                      .status,
                  201);
    }
    long before = vtq::test::process_status_kib("VmSize");
    std::vector<std::unique_ptr<RawClient>> heads;
    const int reads_before = body_reads.load();
    for (int i = 0; i < 8; ++i) {
        heads.push_back(std::make_unique<RawClient>(port()));
        heads.back()->send(head("POST", "/probe/body",
                                "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(kBodyLimit) + "\r\n\r\n\"x"));
    }
    // Measured once every body is being read, their clients keeping them above the body rate.
    ASSERT_TRUE(eventually([&] {
        for (auto& h : heads) h->send(std::string(4096, 'x'));
        std::this_thread::sleep_for(100ms);
        return body_reads.load() - reads_before == 8;
    }));
    long grown = vtq::test::process_status_kib("VmSize") - before;
    // 8 bodies of the limit would be 1600 MiB.
    EXPECT_LT(grown, 200 * 1024) << "address space grew by " << grown << " KiB";
    for (auto& h : heads) EXPECT_FALSE(h->closed()) << "a body under way was cut";
}

TEST_F(SlowClientServer, AnAnswerTheClientDoesNotReadIsDroppedAtTheWriteDeadline) {
    // The client asks for an answer far larger than the socket buffers and reads nothing for
    // twice the write deadline (1.5 s): the server gives the answer up and closes.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string request = head("GET", "/probe/large", "\r\n");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // The server's end of the connection leaves the established state when the server gives the
    // answer up (its close queues the end after the bytes the client does not take).
    sockaddr_in mine{};
    socklen_t mine_len = sizeof mine;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len), 0);
    auto server_end_established = [&] {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        std::getline(tcp, line);  // the column names
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            auto port_of = [](const std::string& address) {
                return static_cast<std::uint16_t>(
                    std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
            };
            if (port_of(local) == port() && port_of(remote) == ntohs(mine.sin_port))
                return state == "01";
        }
        return false;
    };
    const auto asked = Clock::now();
    // Others are served while the server writes to it: held behind the writer, they would wait
    // for its deadline.
    EXPECT_TRUE(eventually([&] {
        char c;
        return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    })) << "the answer was never written";
    EXPECT_TRUE(server_end_established()) << "given up before the test looked";
    EXPECT_TRUE(served_promptly(port(), short_settings().write_timeout / 2));
    EXPECT_TRUE(eventually([&] { return !server_end_established(); }))
        << "the server still writes after 60 s";
    // Not before the write deadline.
    EXPECT_GE(Clock::now() - asked, 1400ms);
    std::size_t received = 0;
    char buf[64 * 1024];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) received += static_cast<std::size_t>(n);
    ::close(fd);
    EXPECT_LT(received, kLargeAnswer) << "the whole answer waited for the client";
    // And still are.
    EXPECT_EQ(vtq::test::http_request(port(), "GET", "/api/app/get-version").status, 200);
}

// Stuck clients of every kind on a server whose deadlines are far away (60 s): silent, in the
// middle of a head, idle after an answer, in the middle of a body read by `body_route`.
std::vector<std::unique_ptr<RawClient>> stuck_crowd(std::uint16_t port, std::string_view body_route,
                                                    std::string_view token) {
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 4; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port));
        crowd.push_back(std::make_unique<RawClient>(port));
        crowd.back()->send(head("GET", "/api/app/get-version", "X-Slow: a", token));
        crowd.push_back(std::make_unique<RawClient>(port));
        crowd.back()->send(head("GET", "/api/app/get-version", "\r\n", token));
        crowd.push_back(std::make_unique<RawClient>(port));
        crowd.back()->send(
            head("POST", body_route,
                 "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"", token));
    }
    // The server has taken the crowd in: those idle after an answer have it.
    for (std::size_t i = 2; i < crowd.size(); i += 4)
        EXPECT_TRUE(crowd[i]->got_whole_answer(60s)) << "client " << i << " got no answer";
    return crowd;
}

ServerSettings patient_settings() {
    ServerSettings s;
    s.listen_port = 0;
    s.head_timeout = s.idle_timeout = s.body_timeout = 60s;
    return s;
}

TEST(SlowClientStop, StoppingDoesNotWaitForStuckClients) {
    vtq::test::TempDir dir;
    auto server = start_server(dir.path(), patient_settings());
    const int reads_before = body_reads.load();
    auto crowd = stuck_crowd(server->port(), "/probe/body", vtq::test::kTestLocalToken);
    EXPECT_TRUE(eventually([&] { return body_reads.load() - reads_before == 4; }));
    // Held behind the stuck clients, it would wait for their deadlines.
    EXPECT_TRUE(served_promptly(server->port(), patient_settings().head_timeout / 4));
    auto start = Clock::now();
    server->stop();
    // Far below what waiting for them would take (the stop's own bound, 10 s).
    EXPECT_LT(Clock::now() - start, 5s);
    for (auto& c : crowd) EXPECT_TRUE(c->closed(10000ms));
}

TEST(SlowClientStop, TheProgramEndsOnSigtermWhileStuckClientsHoldSockets) {
    vtq::test::TempDir dir;
    vtq::test::LocalApiProcess api(
        dir.path() / "data", {"VTQ_HEAD_TIMEOUT=60", "VTQ_IDLE_TIMEOUT=60", "VTQ_BODY_TIMEOUT=60"});
    auto port = api.wait_started();
    ASSERT_TRUE(port);
    auto crowd = stuck_crowd(*port, "/api/cashdesk/tickets/create", vtq::test::kLocalToken);
    EXPECT_EQ(api.request("GET", "/api/app/get-version").status, 200);
    api.send_signal(SIGTERM);
    auto start = Clock::now();
    while (api.running() && Clock::now() - start < 5s) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(api.running()) << "still running 5 s after SIGTERM";
}

}  // namespace

// Twelve sync-downs whose senders announce more than they send at once and then trickle the rest
// (spaces after a whole object, above the minimum rate): at most one of them reads as it arrives
// and so holds the database, for at most its patience; the others wait for their bodies. The
// cashier's ticket saves meanwhile wait for one sender at most: were the senders' waits to add up,
// a save would wait for all twelve, and half of that tells the two apart.
TEST_F(SlowClientServer, TicketSavesBesideSlowSyncDownSendersWaitForOneOfThemAtMost) {
    constexpr int kSenders = 12;
    const auto bound = kSenders * services::SpooledBody::kPatience / 2;
    const std::string object = json::to_json_text(vtq::test::complete_body(1));
    const std::size_t announced = object.size() + 1024 * 1024;
    std::vector<std::unique_ptr<RawClient>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::make_unique<RawClient>(port()));
        ASSERT_TRUE(senders.back()->send(
            head("POST", "/api/cashdesk/sync-down",
                 "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(announced) + "\r\n\r\n") +
            object));
    }
    const std::string spaces(2048, ' ');
    Clock::duration slowest{};
    for (int tick = 0; tick < 30; ++tick) {
        for (auto& s : senders) s->send(spaces);
        const std::string piece = "SLOW-" + std::to_string(tick);
        const std::string header = json::to_json_text(
            dtos::vtq_tick_item_entete_dto_to_value(vtq::test::header(piece)));
        const auto start = Clock::now();
        auto r = vtq::test::http_request(port(), "POST", "/api/cashdesk/tickets/create",
                                         {{"Content-Type", "application/json"}}, header);
        slowest = std::max(slowest, Clock::now() - start);
        ASSERT_EQ(r.status, 200) << r.body;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(slowest, bound) << "slowest save "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(slowest)
                                      .count()
                               << " ms";
}

// Callers without the token that pipeline requests and never read: each gets one refusal and its
// connection closes after a short linger; the token holder is served meanwhile. Kept open, a
// caller would be closed at its idle deadline, and a client held behind them would wait for it.
TEST(SlowClientBound, ACallerWithoutTheTokenGetsOneRefusalAndIsClosed) {
    vtq::test::TempDir dir;
    ServerSettings s = short_settings();
    s.idle_timeout = 60s;
    auto server = start_server(dir.path(), s);
    std::string pipelined;
    for (int i = 0; i < 200; ++i) pipelined += head("GET", "/api/app/get-version", "\r\n", "bad");
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<RawClient>(server->port()));
        flood.back()->send(pipelined);
    }
    EXPECT_TRUE(served_promptly(server->port(), s.idle_timeout / 4));
    const auto closed_by = Clock::now() + s.idle_timeout / 2;
    for (auto& c : flood) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(closed_by - Clock::now());
        EXPECT_TRUE(c->closed(std::max(left, 0ms)))
            << "a caller without the token kept its connection";
        std::size_t answers = 0;
        for (auto at = c->received.find("HTTP/1.1 "); at != std::string::npos;
             at = c->received.find("HTTP/1.1 ", at + 1)) {
            ++answers;
        }
        EXPECT_LE(answers, 1u) << c->received.substr(0, 300);
        if (answers == 1) {
            EXPECT_TRUE(c->received.starts_with("HTTP/1.1 401")) << c->received;
        }
    }
}

// At the connection bound with every place held by a client that does not read its answer, a
// newcomer makes room by closing the one writing longest, rather than being refused.
TEST(SlowClientBound, ConnectionsStuckWritingMakeRoomForANewcomer) {
    vtq::test::TempDir dir;
    ServerSettings s = short_settings();
    s.max_connections = 4;
    s.write_timeout = 60s;
    // No other deadline may close a connection while the test looks: only the bound can.
    s.idle_timeout = 60s;
    auto server = start_server(dir.path(), s);
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 4; ++i) {
        stuck.push_back(std::make_unique<RawClient>(server->port()));
        stuck.back()->send(head("GET", "/probe/large", "\r\n"));
    }
    // The state under test: every connection writing its answer (its first bytes arrived).
    // Under load the answers take a while to be made, so the wait is for them, not for a time.
    const auto writing_deadline = Clock::now() + 60s;
    auto all_writing = [&] {
        for (auto& c : stuck)
            if (!c->has_pending_bytes()) return false;
        return true;
    };
    while (!all_writing() && Clock::now() < writing_deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(all_writing()) << "the answers were never written";
    // Kept out, the newcomer would wait for a writer's deadline.
    EXPECT_TRUE(served_promptly(server->port(), s.write_timeout / 4));
    // One of the writers was closed to make room: its client reads to the end of what was sent.
    const auto closed_deadline = Clock::now() + 60s;
    int closed = 0;
    while (closed == 0 && Clock::now() < closed_deadline) {
        for (auto& c : stuck) closed += c->closed(10ms) ? 1 : 0;
    }
    EXPECT_GE(closed, 1);
}

// Clients without the token that connect, pipeline requests, never read and reconnect as soon as
// the server closes them, more of them than the connection bound holds, on threads of their own.
class Flood {
  public:
    Flood(std::uint16_t port, std::size_t clients) : port_(port), fds_(clients, -1) {
        for (int i = 0; i < 20; ++i) pipelined_ += head("GET", "/api/app/get-version", "\r\n", "bad");
        for (auto& fd : fds_) fd = open_one();
        thread_ = std::thread([this] { run(); });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    // Connections the server closed and the flood opened again.
    std::size_t reconnections() const { return reconnections_.load(); }

  private:
    int open_one() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        ::send(fd, pipelined_.data(), pipelined_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    }
    void run() {
        std::vector<pollfd> polled(fds_.size());
        while (!stop_) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) fds_[i] = open_one();
                // The end of the connection only: what the server sends is never read.
                polled[i] = pollfd{fds_[i], POLLRDHUP, 0};
            }
            if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if ((polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
                ::close(fds_[i]);
                fds_[i] = open_one();
                ++reconnections_;
            }
        }
    }

    std::uint16_t port_;
    std::string pipelined_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reconnections_{0};
    std::thread thread_;
};

// Beside a flood of 400 such clients at the default bound of 256 connections, every request of a
// client with the token, each on a new connection as a page's retry would be, is answered at once:
// a connection whose request was read is never closed for a newcomer, and the flood's refused
// connections make room before any connection still waiting for its head. A client kept out would
// wait for a flooder's time-out (head, idle or write, 60 s each here); "at once" is a quarter of
// that, which a loaded machine under the sanitizers still keeps while the flood's own thread
// shares its cores.
TEST(SlowClientBound, ATokenHolderIsAnsweredAtOnceBesideAFloodWithoutTheToken) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    vtq::test::TempDir dir;
    ServerSettings s = short_settings();
    s.max_connections = 256;
    s.head_timeout = s.idle_timeout = s.write_timeout = 60s;
    const auto bound = s.head_timeout / 4;
    auto server = start_server(dir.path(), s);
    Flood flood(server->port(), 400);
    // The flood is under way: the bound has closed connections of it and they came back.
    const auto flooding_deadline = Clock::now() + 60s;
    while (flood.reconnections() < 400 && Clock::now() < flooding_deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(flood.reconnections(), 400u) << "the flood never reached the bound";
    int answered = 0;
    Clock::duration slowest{};
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i) {
        const auto start = Clock::now();
        auto r = i % 2 == 0 ? vtq::test::http_request(server->port(), "GET", "/api/app/get-version")
                            : vtq::test::http_request(server->port(), "POST", "/probe/body",
                                                      {{"Content-Type", "application/json"}},
                                                      "{\"n\":1}");
        slowest = std::max(slowest, Clock::now() - start);
        EXPECT_EQ(r.status, i % 2 == 0 ? 200 : 201) << "request " << i;
        answered += r.status == (i % 2 == 0 ? 200 : 201) ? 1 : 0;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_LT(slowest, bound) << "slowest answer "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(slowest)
                                      .count()
                               << " ms, after " << flood.reconnections() << " reconnections";
}

// Heads past the bounds on header lines and head size are answered 431 (one value of 64 KiB
// among them, which the parser's field table cannot hold); a head within them is served.
TEST_F(SlowClientServer, HeadsPastTheirBoundsAreAnswered431) {
    auto lines = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) h += "X-H" + std::to_string(i) + ": v\r\n";
        return h;
    };
    struct Case {
        const char* name;
        std::string extra;
        const char* status;
    };
    const Case cases[] = {
        {"ninety headers", lines(90) + "\r\n", "HTTP/1.1 200"},
        {"two hundred headers", lines(200) + "\r\n", "HTTP/1.1 431"},
        {"a value of 64 KiB", "X-Big: " + std::string(64 * 1024, 'v') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"a value of 100 KiB", "X-Big: " + std::string(100 * 1024, 'v') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"twenty thousand headers", lines(20000) + "\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port());
        client.send(head("GET", "/api/app/get-version", c.extra));
        EXPECT_TRUE(client.got(c.status, 2000ms)) << client.received.substr(0, 200);
    }
}

// A hundred connections whose heads are 80 000 small headers each, for a body still to come (a
// head parsed would hold every field while the body is awaited): refused before their fields are
// made, so the process grows by little while they are open and after. (Parsed, these heads took
// some 6 MiB each; the bound leaves room for a sanitizer's own overhead.)
TEST(SlowClientBound, AFloodOfHeadsOfManyHeadersHoldsLittleMemory) {
    vtq::test::TempDir dir;
    ServerSettings s = short_settings();
    s.max_connections = 256;
    // What is measured is memory: no deadline may close a connection while the heads come. A
    // client kept waiting behind them would wait for such a deadline; one served beside them is
    // answered within a quarter of it.
    s.head_timeout = s.idle_timeout = 60s;
    const auto beside = s.head_timeout / 4;
    auto server = start_server(dir.path(), s);
    std::string many;
    for (int i = 0; i < 80000; ++i) many += "a:b\r\n";
    many += "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n";
    EXPECT_TRUE(served_promptly(server->port(), beside));
    const long before = vtq::test::process_status_kib("VmRSS");
    std::vector<std::unique_ptr<RawClient>> flood;
    long peak = 0;
    for (int i = 0; i < 100; ++i) {
        flood.push_back(std::make_unique<RawClient>(server->port()));
        flood.back()->send(head("POST", "/probe/body", many));
        if (i % 10 == 9) peak = std::max(peak, vtq::test::process_status_kib("VmRSS") - before);
    }
    // Every head has been refused (the connections still open on the client's side).
    for (auto& c : flood) EXPECT_TRUE(c->got("HTTP/1.1 431", 60s)) << c->received.substr(0, 100);
    peak = std::max(peak, vtq::test::process_status_kib("VmRSS") - before);
    flood.clear();
    long after = 0;
    eventually([&] {
        after = vtq::test::process_status_kib("VmRSS") - before;
        return after < 256 * 1024;
    });
    EXPECT_LT(peak, 256 * 1024) << "grew by " << peak << " KiB while the heads came";
    EXPECT_LT(after, 256 * 1024) << "kept " << after << " KiB after they closed";
    EXPECT_TRUE(served_promptly(server->port(), beside));
}
