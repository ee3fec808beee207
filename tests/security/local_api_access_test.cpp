// Who may call the local API, over real sockets: the caller token on every request but the
// preflight, checked on the head before the router and before any body is read; the origins
// trusted by default; the token file of the headless back end and the modes of every file it makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "../http_test_client.hpp"
#include "../test_support.hpp"
#include "local_api/local_server.hpp"
#include "server/extract.hpp"

using namespace vtq;
using namespace vtq::server;
using vtq::test::http_request;
using vtq::test::HttpConnection;
using vtq::test::read_file;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

std::atomic<int> handler_runs{0};

boost::asio::awaitable<HandlerResult> count_body(const AppState&, Request& req) {
    ++handler_runs;
    auto body = co_await read_body(req);
    if (!body) co_return body.error();
    co_return answer_json_text(std::to_string(body->size()));
}

constexpr std::string_view kRefusal =
    "{\"Message\":\"Jeton d'acc\u00e8s \u00e0 l'API locale absent ou invalide "
    "(X-VTQ-Local-Token)\",\"status\":401}";

class Access : public ::testing::Test {
  protected:
    void start(std::vector<std::string> origins = {}) {
        LocalServerOptions o;
        o.settings.listen_port = 0;
        o.settings.allowed_origins = std::move(origins);
        o.threads = 2;
        o.extra_routes = [](Router& r, const AppState& s) {
            r.add(Method::Post, "/probe/count", s, count_body);
        };
        testing::internal::CaptureStdout();
        server_ = LocalServer::start(AppHandle::with_data_dir(dir_.path()), o);
        testing::internal::GetCapturedStdout();
    }
    std::uint16_t port() const { return server_->port(); }

    vtq::test::TempDir dir_;
    std::unique_ptr<LocalServer> server_;
};

}  // namespace

TEST_F(Access, CallsWithoutTheRightTokenAre401BeforeAnyHandlerOrRoute) {
    start();
    EXPECT_EQ(server_->local_token(), vtq::test::kTestLocalToken);
    struct Case {
        const char* name;
        Headers headers;  // token header as sent, or none
    };
    const std::string good = vtq::test::kTestLocalToken;
    const Case cases[] = {
        {"no token", {}},
        {"empty token", {{"X-VTQ-Local-Token", ""}}},
        {"wrong token", {{"X-VTQ-Local-Token", "guess"}}},
        {"token cut short", {{"X-VTQ-Local-Token", good.substr(0, good.size() - 1)}}},
        {"token with more", {{"X-VTQ-Local-Token", good + "x"}}},
        {"token in another header", {{"Authorization", "Bearer " + good}}},
    };
    int before = handler_runs.load();
    for (const Case& c : cases) {
        for (const char* target : {"/probe/count", "/api/cashdesk/clean-datas", "/nowhere"}) {
            SCOPED_TRACE(std::string(c.name) + " " + target);
            Headers h = c.headers;
            h.emplace_back("Origin", "vtq://localhost");
            h.emplace_back("Content-Type", "application/json");
            auto r = http_request(port(), "POST", target, h, "{}", /*with_token=*/false);
            EXPECT_EQ(r.status, 401);
            EXPECT_EQ(r.header_or("content-type"), "application/json");
            EXPECT_EQ(r.body, kRefusal);
            // The page can read the refusal.
            EXPECT_EQ(r.header_or("access-control-allow-origin"), "vtq://localhost");
        }
    }
    EXPECT_EQ(handler_runs.load(), before);
    // Nothing was done: a ticket stored before is still there after the refused clean-up.
    EXPECT_EQ(http_request(port(), "POST", "/api/cashdesk/tickcurrentpieces/create",
                           {{"Content-Type", "application/json"}},
                           R"({"PK_ID":"P1","MD_SITEGID":"S","MD_SITE":"S","MD_CAISSE":"C",)"
                           R"("MD_CAISSE_SESSION":"1","DC_PIECE":"T000001"})")
                  .status,
              200);
    auto refused =
        http_request(port(), "POST", "/api/cashdesk/tickcurrentpieces/delete",
                     {{"Content-Type", "application/json"}}, R"({"MD_CAISSE":"C"})", false);
    EXPECT_EQ(refused.status, 401);
    auto left = http_request(port(), "POST", "/api/cashdesk/tickcurrentpieces/get",
                             {{"Content-Type", "application/json"}}, "{}");
    EXPECT_NE(left.body.find("\"PK_ID\":\"P1\""), std::string::npos) << left.body;

    // The preflight needs none; the right token is served, in any letter case of the name.
    auto pre = http_request(port(), "OPTIONS", "/probe/count",
                            {{"Origin", "vtq://localhost"},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers", "x-vtq-local-token"}},
                            {}, false);
    EXPECT_EQ(pre.status, 200);
    auto ok =
        http_request(port(), "POST", "/probe/count", {{"x-vtq-local-token", good}}, "abc", false);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "3");
}

TEST_F(Access, ACallerWithoutTheTokenDeclaringLargeBodiesIsAnsweredAtOnceAndNothingIsHeld) {
    start();
    int before = handler_runs.load();
    long rss_before = vtq::test::process_status_kib("VmRSS");
    const std::string part(16 * 1024 * 1024, 'x');
    std::vector<std::unique_ptr<HttpConnection>> callers;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto c = std::make_unique<HttpConnection>(port());
        // Just under the limit, and not one byte of it sent before the answer.
        std::string head = "POST /probe/count HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                           std::to_string(kBodyLimit - 1) + "\r\n\r\n";
        ASSERT_TRUE(c->send_all(head));
        auto r = c->read_response();
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, kRefusal);
        callers.push_back(std::move(c));
    }
    // What they go on sending is not kept: 80 MiB sent, far less held.
    for (auto& c : callers) (void)c->send_all(part);
    // What must not happen (the process keeping what arrives) has no event to wait for: the
    // measure comes a generous while after the last bytes were taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    long grown = vtq::test::process_status_kib("VmRSS") - rss_before;
    EXPECT_LT(grown, 40 * 1024) << "resident memory grew by " << grown << " KiB";
    EXPECT_EQ(handler_runs.load(), before);
}

TEST_F(Access, TheListenerAndItsConnectionsAreCloseOnExec) {
    // Whatever this process starts (the installer) inherits neither the listening socket nor a
    // connection: every socket of the server's port is close-on-exec.
    start();
    HttpConnection kept(port());
    ASSERT_EQ(kept.request("GET", "/api/app/get-version").status, 200);
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port())
            continue;
        ++found;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    EXPECT_GE(found, 2);  // the listener and the connection kept open
}

TEST_F(Access, OnlyTheShellsOriginIsTrustedByDefault) {
    start();
    struct Case {
        const char* origin;
        int status;
    };
    const Case cases[] = {
        {"vtq://localhost", 200},       {"http://evil.example", 403},
        {"http://localhost:5173", 403}, {"http://127.0.0.1:51900", 403},
        {"http://[::1]:8080", 403},     {"null", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        auto r = http_request(port(), "GET", "/api/app/get-version", {{"Origin", c.origin}});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(r.body, "Forbidden: origin not allowed");
        }
        auto pre = http_request(port(), "OPTIONS", "/api/app/get-version",
                                {{"Origin", c.origin}, {"Access-Control-Request-Method", "GET"}},
                                {}, false);
        EXPECT_EQ(pre.status, c.status);
    }
}

TEST_F(Access, ALoopbackWebOriginIsServedOnceConfigured) {
    start({"http://localhost:5173"});
    auto r =
        http_request(port(), "GET", "/api/app/get-version", {{"Origin", "http://localhost:5173"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header_or("access-control-allow-origin"), "http://localhost:5173");
    EXPECT_EQ(
        http_request(port(), "GET", "/api/app/get-version", {{"Origin", "http://127.0.0.1:5173"}})
            .status,
        403);
}

#ifdef VTQ_BUILD_DIR
namespace {

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// build/vtq-local-api in the background with its own data folder and the default umask 022,
// until its start line; stop() ends it.
class HeadlessApi {
  public:
    HeadlessApi(const std::filesystem::path& dir, std::vector<std::string> env)
        : out_(dir / "out") {
        std::filesystem::remove(out_);  // the start line of an earlier run
        pid_ = fork();
        if (pid_ == 0) {
            ::umask(022);
            for (auto& e : env) putenv(e.data());
            freopen(out_.c_str(), "w", stdout);
            freopen((dir / "err").c_str(), "w", stderr);
            alarm(60);
            std::string exe = std::string(VTQ_BUILD_DIR) + "/vtq-local-api";
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::regex started("Server started on http://127\\.0\\.0\\.1:([0-9]+)\n");
        for (int i = 0; i < 600 && port_ == 0; ++i) {
            std::smatch m;
            std::string text = read_file(out_);
            if (std::regex_search(text, m, started)) port_ = std::stoi(m[1]);
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~HeadlessApi() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
    std::string output() const { return read_file(out_); }

  private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(HeadlessAccess, TokenFileServesItsCallerAndEveryFileMadeIsTheOwnersAlone) {
    vtq::test::TempDir dir;
    auto data = dir.path() / "xdg" / kAppIdentifier;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir.path() / "xdg").string(),
                                    "VTQ_LISTEN_ADDR=127.0.0.1:0",
                                    "VTQ_LOCAL_TOKEN=", "VTQ_ERROR_REPORT_DSN="};
    std::string first_token;
    {
        HeadlessApi api(dir.path(), env);
        ASSERT_NE(api.port(), 0) << api.output();
        first_token = read_file(data / kLocalTokenFileName);
        EXPECT_EQ(first_token.size(), 43u) << first_token;
        auto served = http_request(api.port(), "GET", "/api/app/get-version",
                                   {{"X-VTQ-Local-Token", first_token}});
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(http_request(api.port(), "GET", "/api/app/get-version", {}, {}, false).status,
                  401);
        EXPECT_EQ(http_request(api.port(), "GET", "/api/app/get-version").status, 401);

        struct Made {
            std::filesystem::path path;
            unsigned mode;
        };
        for (const Made& m :
             {Made{data, 0700}, Made{data / "db.sqlite", 0600}, Made{data / "db.sqlite-wal", 0600},
              Made{data / "db.sqlite-shm", 0600}, Made{data / "logs", 0700},
              Made{data / "logs" / "app.log", 0600}, Made{data / kLocalTokenFileName, 0600}}) {
            EXPECT_EQ(mode_of(m.path), m.mode) << m.path;
        }
    }
    // A database of an older version, left open to others by an earlier start: the next start
    // restricts it, and the backup it takes is the owner's alone too.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((data / "db.sqlite").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "UPDATE APP_PARAMS SET APP_VERSION = '7.3.0'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    std::filesystem::permissions(data / "db.sqlite", std::filesystem::perms(0644));
    std::filesystem::permissions(data / "logs" / "app.log", std::filesystem::perms(0644));
    {
        HeadlessApi api(dir.path(), env);
        ASSERT_NE(api.port(), 0) << api.output();
        EXPECT_NE(api.output().find("UPGRADE TO 7.3.21"), std::string::npos);
        // A fresh token at each start.
        std::string token = read_file(data / kLocalTokenFileName);
        EXPECT_NE(token, first_token);
        EXPECT_EQ(http_request(api.port(), "GET", "/api/app/get-version",
                               {{"X-VTQ-Local-Token", first_token}})
                      .status,
                  401);
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_EQ(mode_of(data / "db.sqlite"), 0600u);
        EXPECT_EQ(mode_of(data / "logs" / "app.log"), 0600u);
        EXPECT_EQ(mode_of(data / "backups"), 0700u);
        int backups = 0;
        for (const auto& e : std::filesystem::directory_iterator(data / "backups")) {
            ++backups;
            EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
        }
        EXPECT_EQ(backups, 1);
    }
    // VTQ_LOCAL_TOKEN fixes the token, and the file holds it.
    const std::string chosen = "supervisor-chosen-0123456789abcdef";
    env[2] = "VTQ_LOCAL_TOKEN=" + chosen;
    HeadlessApi api(dir.path(), env);
    ASSERT_NE(api.port(), 0) << api.output();
    EXPECT_EQ(read_file(data / kLocalTokenFileName), chosen);
    EXPECT_EQ(
        http_request(api.port(), "GET", "/api/app/get-version", {{"X-VTQ-Local-Token", chosen}})
            .status,
        200);
}
#endif
