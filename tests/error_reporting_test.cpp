// The error-reporting client against a local receiver on 127.0.0.1 (a plain-http DSN, allowed
// for loopback hosts only), and the reports that panics and the HTTP panic catcher make.
#include "lib/error_reporting.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "controllers/db_error.hpp"
#include "http_test_client.hpp"
#include "lib/log_service.hpp"
#include "lib/panic.hpp"
#include "local_api/local_server.hpp"
#include "report_receiver.hpp"
#include "test_support.hpp"

using namespace vtq;
using namespace std::chrono_literals;
using vtq::test::event_of;
using vtq::test::has;
using vtq::test::kKey;
using vtq::test::kProject;
using vtq::test::Received;
using vtq::test::Receiver;

namespace {

class ErrorReporting : public ::testing::Test {
  protected:
    void TearDown() override { close_error_reporting(); }
};

// The local API on a free port, with a route /probe/panic whose handler panics ("handler gave
// up"); its start line kept off the output.
std::unique_ptr<LocalServer> server_with_a_panicking_route(const std::filesystem::path& data) {
    LocalServerOptions options;
    options.settings.listen_port = 0;
    options.threads = 2;
    options.extra_routes = [](server::Router& r, const AppState& s) {
        r.add(
            server::Method::Get, "/probe/panic", s,
            [](const AppState&, server::Request&) -> boost::asio::awaitable<server::HandlerResult> {
                panic("handler gave up");
                co_return server::empty_answer(200);
            });
    };
    testing::internal::CaptureStdout();
    auto s = LocalServer::start(AppHandle::with_data_dir(data), options);
    testing::internal::GetCapturedStdout();
    return s;
}

}  // namespace

TEST(Dsn, UsableAndUnusableValues) {
    auto d = parse_dsn(fmt::format("https://{}@o1.ingest.example.io/{}", kKey, kProject));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->public_key, kKey);
    EXPECT_EQ(d->envelope_url(),
              fmt::format("https://o1.ingest.example.io/api/{}/envelope/", kProject));
    EXPECT_EQ(d->auth_header(),
              fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_key={}, "
                          "sentry_client=verdal-tessan-workspace-app/7.3.21",
                          kKey));
    auto prefixed = parse_dsn("https://k1@host.example:8443/base/path/42");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(prefixed->envelope_url(), "https://host.example:8443/base/path/api/42/envelope/");
    EXPECT_TRUE(parse_dsn("http://k@127.0.0.1:9000/7"));
    EXPECT_TRUE(parse_dsn("http://k@localhost/7"));
    for (const char* bad : {"", "not a dsn", "http://k@ingest.example.io/7",
                            "https://ingest.example.io/7", "https://k@ingest.example.io/",
                            "https://k@ingest.example.io/abc", "ftp://k@ingest.example.io/7",
                            "https://k@ingest example/7", "https://k\"@ingest.example.io/7"}) {
        EXPECT_FALSE(parse_dsn(bad)) << bad;
    }
}

TEST(ErrorReportingRelease, IsThePackageNameAndVersion) {
    EXPECT_EQ(release_name(), "verdal-tessan-workspace-app@7.3.21");
    EXPECT_EQ(&release_name(), &release_name());
}

TEST_F(ErrorReporting, WithoutAUsableDsnNothingIsSentAndTheKeyIsNeverLogged) {
    vtq::test::TempDir dir;
    ASSERT_TRUE(log::init_log_service(dir.path()));
    Receiver receiver;
    // A plain-http DSN towards a non-loopback host is not usable.
    std::string unusable = fmt::format("http://{}@reports.example.com/{}", kKey, kProject);
    EXPECT_FALSE(init_error_reporting({.dsn = unusable}));
    EXPECT_FALSE(error_reporting_active());
    report_server_panic("bt", "lost");
    controllers::report_sync_error("", db::DbErr::exec("x"));
    EXPECT_TRUE(flush_error_reports(100ms));
    EXPECT_TRUE(receiver.wait_for(1, 300ms).empty());
    const std::string log = vtq::test::read_file(dir.path() / "app.log");
    EXPECT_TRUE(has(log, "error reporting is off")) << log;
    EXPECT_FALSE(has(log, kKey));
    EXPECT_FALSE(init_error_reporting({}));  // empty: off, silently
}

TEST_F(ErrorReporting, ServerPanicReportIsAFatalMessageWithTheBacktrace) {
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    report_server_panic("0: frame_a\n1: frame_b\n", "d\u00e9j\u00e0 \"vu\"");
    ASSERT_TRUE(flush_error_reports(2s));
    auto got = receiver.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    const Received& r = got[0];
    EXPECT_EQ(r.request_line, fmt::format("POST /api/{}/envelope/ HTTP/1.1", kProject));
    EXPECT_TRUE(
        has(r.head, fmt::format("X-Sentry-Auth: Sentry sentry_version=7, sentry_key={}", kKey)))
        << r.head;
    EXPECT_TRUE(has(r.head, "Content-Type: application/x-sentry-envelope"));
    std::string event = event_of(r);
    EXPECT_TRUE(has(r.body, fmt::format("{{\"type\":\"event\",\"length\":{}}}\n", event.size())))
        << r.body;
    EXPECT_TRUE(has(event, "\"level\":\"fatal\""));
    EXPECT_TRUE(has(event, "\"message\":{\"formatted\":\"Message: d\u00e9j\u00e0 \\\"vu\\\"\"}"))
        << event;
    EXPECT_TRUE(has(event, "\"extra\":{\"backtrace\":\"0: frame_a\\n1: frame_b\\n\"}"));
    EXPECT_TRUE(has(event, "\"release\":\"verdal-tessan-workspace-app@7.3.21\""));
    EXPECT_TRUE(has(event, "\"environment\":\"prod\""));
    EXPECT_TRUE(has(event, "\"contexts\":{\"os\":{\"type\":\"os\",\"name\":\"Linux\""));
    EXPECT_FALSE(has(event, "\"tags\""));
}

TEST_F(ErrorReporting, PanicHookReportsThePanicsStandardDescription) {
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    testing::internal::CaptureStderr();
    std::string location;
    try {
        panic(fmt::format("stock {} < {}", 1, 2));
    } catch (const Panic& p) {
        location = p.location();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Panic occurred: stock 1 < 2 at " + location + "\n");
    auto got = receiver.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    std::string event = event_of(got[0]);
    EXPECT_TRUE(has(event, "\"message\":{\"formatted\":\"Panic: panicked at " + location +
                               ":\\nstock 1 < 2\"}"))
        << event;
    EXPECT_TRUE(has(event, "\"level\":\"fatal\""));
    EXPECT_TRUE(has(event, "\"extra\":{\"backtrace\":\"0: ")) << event;
}

TEST_F(ErrorReporting, SyncErrorCarriesItsChainAndTheDomainTag) {
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    report_sync_error("tenant-42",
                      {{"Error", "disk full"}, {"Exec", "Execution Error: insert failed"}});
    controllers::report_sync_error(domain_tag_value(nullptr), db::DbErr::query("boom"));
    auto got = receiver.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    std::string first = event_of(got[0]), second = event_of(got[1]);
    EXPECT_TRUE(has(first, "\"level\":\"error\""));
    EXPECT_TRUE(has(first,
                    "\"exception\":{\"values\":[{\"type\":\"Error\",\"value\":\"disk full\"},"
                    "{\"type\":\"Exec\",\"value\":\"Execution Error: insert failed\"}]}"))
        << first;
    EXPECT_TRUE(has(first, "\"tags\":{\"DOMAINE\":\"tenant-42\"}"));
    EXPECT_FALSE(has(first, "\"message\""));
    EXPECT_TRUE(has(second, "\"tags\":{\"DOMAINE\":\"\"}"));
    EXPECT_TRUE(has(second, "{\"type\":\"Query\",\"value\":\"Query Error: boom\"}"));
}

TEST(DomainTag, OnlyVisibleAsciiAndTabPass) {
    const std::pair<std::string, std::string> cases[] = {
        {"shop-01.example", "shop-01.example"},
        {"a b\tc~", "a b\tc~"},
        {"", ""},
        {"caf\xC3\xA9", ""},
        {"line\nbreak", ""},
        {std::string("nul\0x", 5), ""},
        {"del\x7f", ""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(domain_tag_value(&value), expected) << value;
    EXPECT_EQ(domain_tag_value(nullptr), "");
}

TEST_F(ErrorReporting, ReportsFromTwoThreadsKeepTheirOwnExtraAndTag) {
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    std::thread a([] {
        for (int i = 0; i < 5; ++i) report_server_panic("bt-a", "panic-a");
    });
    std::thread b([] {
        for (int i = 0; i < 5; ++i) report_sync_error("dom-b", {{"Error", "sync-b"}});
    });
    a.join();
    b.join();
    auto got = receiver.wait_for(10);
    ASSERT_EQ(got.size(), 10u);
    for (const auto& r : got) {
        std::string e = event_of(r);
        if (has(e, "panic-a")) {
            EXPECT_TRUE(has(e, "\"extra\":{\"backtrace\":\"bt-a\"}"));
            EXPECT_FALSE(has(e, "\"tags\""));
        } else {
            EXPECT_TRUE(has(e, "sync-b"));
            EXPECT_TRUE(has(e, "\"tags\":{\"DOMAINE\":\"dom-b\"}"));
            EXPECT_FALSE(has(e, "\"extra\""));
        }
    }
}

TEST_F(ErrorReporting, ClosingWaitsAtMostTheShutdownTimeOut) {
    Receiver silent(true);  // accepts, never answers
    ASSERT_TRUE(init_error_reporting({.dsn = silent.dsn()}));
    report_server_panic("bt", "stuck");
    // The report is on its way: the receiver has its connection.
    ASSERT_TRUE(silent.wait_accepted(1, 30s));
    auto start = std::chrono::steady_clock::now();
    close_error_reporting();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 3500ms);
    EXPECT_FALSE(error_reporting_active());
}

TEST_F(ErrorReporting, APanickingHandlerGivesTheHooksReportThenTheCatchersReport) {
    Receiver receiver;
    ASSERT_TRUE(init_error_reporting({.dsn = receiver.dsn()}));
    vtq::test::TempDir dir;
    auto s = server_with_a_panicking_route(dir.path());
    testing::internal::CaptureStderr();
    auto answer = vtq::test::http_request(s->port(), "GET", "/probe/panic");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.status, 500);
    auto got = receiver.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(has(event_of(got[0]), "\"formatted\":\"Panic: panicked at "));
    EXPECT_TRUE(has(event_of(got[0]), ":\\nhandler gave up\"}"));
    EXPECT_TRUE(has(event_of(got[1]), "\"formatted\":\"Message: handler gave up\"}"));
    EXPECT_TRUE(has(event_of(got[1]), "\"extra\":{\"backtrace\":\"0: "));
}

TEST_F(ErrorReporting, ReportsBeyondTheBurstAreDroppedUntilTheBucketRefills) {
    Receiver receiver;
    using Clock = std::chrono::steady_clock;
    const auto before_init = Clock::now();
    ASSERT_TRUE(
        init_error_reporting({.dsn = receiver.dsn(), .rate_burst = 3, .rate_refill = 1000ms}));
    const auto after_init = Clock::now();
    for (int i = 0; i < 10; ++i) report_server_panic("bt", fmt::format("loop {}", i));
    ASSERT_TRUE(flush_error_reports(30s));
    auto got = receiver.wait_for(4, 300ms);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(has(event_of(got[2]), "loop 2"));
    // At least one report earned back since the bucket was filled at the start; on a loaded
    // machine more may have been by the time the next reports go out, as many as the time says.
    while (Clock::now() - after_init < 1100ms) std::this_thread::sleep_for(10ms);
    const auto sending = Clock::now();
    for (int i = 10; i < 15; ++i) report_server_panic("bt", fmt::format("loop {}", i));
    const auto sent = Clock::now();
    const auto least = static_cast<std::size_t>((sending - after_init) / 1000ms);
    const auto most = std::min<std::size_t>(3, static_cast<std::size_t>((sent - before_init) / 1000ms));
    ASSERT_TRUE(flush_error_reports(30s));
    got = receiver.wait_for(3 + most + 1, 300ms);
    EXPECT_GE(got.size(), 3 + least);
    EXPECT_LE(got.size(), 3 + most);
    ASSERT_GE(got.size(), 4u);
    EXPECT_TRUE(has(event_of(got[3]), "loop 10"));
}

TEST_F(ErrorReporting, AClientPanickingAHandlerInALoopSendsOnlyTheBurst) {
    vtq::test::TempDir dir;
    ASSERT_TRUE(log::init_log_service(dir.path()));
    Receiver receiver;
    ErrorReportingOptions options{.dsn = receiver.dsn()};
    options.rate_refill = 1h;  // no refill during the test: the count is exact
    ASSERT_TRUE(init_error_reporting(options));
    auto s = server_with_a_panicking_route(dir.path());
    testing::internal::CaptureStderr();
    vtq::test::HttpConnection c(s->port());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(c.request("GET", "/probe/panic").status, 500);
    EXPECT_EQ(c.request("GET", "/api/app/get-version").status, 200);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(flush_error_reports(5s));
    // Each panic makes two reports (the hook's and the catcher's): the burst is 20 of the 200.
    EXPECT_EQ(receiver.wait_for(21, 500ms).size(), 20u);
    const std::string log = vtq::test::read_file(dir.path() / "app.log");
    EXPECT_TRUE(has(log, "error reports are rate-limited")) << log;
}
