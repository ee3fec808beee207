// POST /api/cashdesk/sync-down of the generator's bodies (scales M and L), side by side in one run
// with today's route and with the limit of the route:
//   - the limit: the same rows, already in memory (mapped before the clock starts), bound and
//     inserted by the same statements (each table's DELETE and its INSERTs of 100 rows in a
//     savepoint, one transaction for the run) on the database file of the server below;
//   - today's route: the same request to a route of the benchmark's own that runs the
//     checked-first sync-down (the body checked whole, then each data set read again from its
//     range into rows that grow as they are read), the way the route ran before the single read;
//   - the route: POST /api/cashdesk/sync-down on the same in-process server, alternated with
//     today's route, as the ratios x_faster (today / route) and x_limit (route / limit);
//   - beside them, what the request costs without the run (the same body posted to a route that
//     only takes it: body_only_ms) and both runs without the request (run_ms, the route's run,
//     and checked_first_run_ms, today's, on a direct connection to the same file).
// Every timed run replaces tables that hold the previous run's rows (one run first, untimed). The
// route then runs in a vtq-local-api process of its own, so that its peak resident memory
// (VmHWM, read from /proc) is the server's alone; it is reported against the body's size, whole
// and above the idle server's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "controllers/ticket_answers.hpp"
#include "datas/dao/reference_table_dao.hpp"
#include "datas/db/db.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/sync_rows.hpp"
#include "load_client.hpp"
#include "local_api/local_server.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_syncdown_mapping.hpp"
#include "services/cashdesk_syncdown_service.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vtq::services::SyncDownDataSet;

const std::string& body_of(char scale) {
    static std::map<char, std::string> bodies;
    auto& body = bodies[scale];
    if (!body.empty()) return body;
    const std::filesystem::path file =
        std::filesystem::path(VTQ_BUILD_DIR) / (std::string("bench_syncdown_") + scale + ".json");
    if (!std::filesystem::exists(file)) {
        const std::string cmd = "python3 " + vtq::bench::generator() + " syncdown --scale " +
                                scale + " --out " + file.string() + " > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("data generation failed");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    body = ss.str();
    return body;
}

// The integer kinds' lines of the runs stay out of the report.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string post_request(std::string_view path, const std::string& body) {
    return vtq::bench::with_local_token("POST " + std::string(path) +
                                        " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                        "application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body);
}

// One request on the connection; false unless it was answered 201.
bool posted(int fd, const std::string& request, std::string& answer) {
    // round_trip accepts only 200; the sync-down answers 201.
    vtq::bench::round_trip(fd, request, answer);
    return answer.size() >= 12 && answer.compare(9, 3, "201") == 0;
}

// ---------------------------------------------------------------------------- in one process

constexpr std::string_view kTodayPath = "/bench/sync-down-checked-first";
constexpr std::string_view kBodyOnlyPath = "/bench/body-only";

// What the request itself costs: the body taken as the route takes it, and nothing done with it.
boost::asio::awaitable<vtq::server::HandlerResult> body_only_handler(const vtq::AppState&,
                                                                     vtq::server::Request& req) {
    auto bytes = co_await vtq::server::extract_json_bytes(req);
    if (!bytes) co_return bytes.error();
    co_return vtq::controllers::status_success_answer(201);
}

// Today's route: the controller's steps around the checked-first run.
boost::asio::awaitable<vtq::server::HandlerResult> checked_first_handler(
    const vtq::AppState& state, vtq::server::Request& req) {
    auto bytes = co_await vtq::server::extract_json_bytes(req);
    if (!bytes) co_return bytes.error();
    const std::string_view body = *bytes;
    auto job = [body](vtq::db::Connection& c)
        -> std::expected<vtq::services::SyncDownResult, vtq::db::DbErr> {
        return vtq::services::sync_down_checked_first(c, body);
    };
    auto result = co_await state.db->run_alone(std::move(job));
    if (!result || result->refused || !result->run) {
        co_return vtq::server::plain_text_answer(500, "the checked-first run failed");
    }
    co_return vtq::controllers::status_success_answer(201);
}

// Every data set's rows, mapped as the route maps them, and their replacement by the route's
// statements.
class RowsInMemory {
  public:
    explicit RowsInMemory(const std::string& body) {
        auto posted = vtq::services::PostedObject::read(body);
        if (!posted) throw std::runtime_error("the body is not JSON");
        for (const SyncDownDataSet& set : vtq::services::sync_down_data_sets()) {
            const auto text = posted->data_set(set.key);
            if (!text) throw std::runtime_error("a data set is missing");
            rows_.push_back(set.shape == SyncDownDataSet::Shape::OneObject
                                ? vtq::services::map_one(*set.table, *text)
                                : vtq::services::map_list(*set.table, *text));
        }
    }
    std::expected<void, vtq::db::DbErr> replace(vtq::db::Connection& conn) const {
        auto run = vtq::db::Transaction::begin(conn);
        if (!run) return std::unexpected(run.error());
        for (const vtq::entity::SyncRows& rows : rows_) {
            auto savepoint = vtq::db::Transaction::begin(conn);
            if (!savepoint) return std::unexpected(savepoint.error());
            if (auto d = vtq::dao::delete_all_items(conn, rows.table()); !d) return d;
            if (auto i = vtq::dao::insert_items(conn, rows); !i) return i;
            if (auto c = savepoint->commit(); !c) return c;
        }
        return run->commit();
    }
    std::size_t row_count() const {
        std::size_t n = 0;
        for (const auto& rows : rows_) n += rows.size();
        return n;
    }

  private:
    std::vector<vtq::entity::SyncRows> rows_;
};

void BM_syncdown_beside_today_and_limit(benchmark::State& state, char scale) {
    const std::string& body = body_of(scale);
    vtq::bench::DataFolder folder("vtq-syncdown-bench");
    vtq::LocalServerOptions options;
    options.settings.listen_port = 0;
    options.extra_routes = [](vtq::server::Router& router, const vtq::AppState& s) {
        router.add(vtq::server::Method::Post, kTodayPath, s, checked_first_handler);
        router.add(vtq::server::Method::Post, kBodyOnlyPath, s, body_only_handler);
    };
    const auto app = vtq::AppHandle::with_data_dir(folder.path());
    QuietStdout quiet;
    auto api = vtq::LocalServer::start(app, options);
    auto conn = vtq::db::Connection::open(vtq::db::db_file_path(app).string(), {});
    if (!conn) {
        state.SkipWithError("no direct connection");
        return;
    }
    const RowsInMemory rows(body);
    const std::string route = post_request("/api/cashdesk/sync-down", body);
    const std::string today = post_request(kTodayPath, body);
    const std::string body_only = post_request(kBodyOnlyPath, body);
    int fd = vtq::bench::connect_to(api->port());
    std::string answer;
    if (!posted(fd, route, answer)) {
        state.SkipWithError(("answer: " + answer.substr(0, 200)).c_str());
        return;
    }
    double limit_s = 0, today_s = 0, route_s = 0, run_s = 0, checked_first_s = 0, body_only_s = 0;
    int round = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!rows.replace(**conn)) {
            state.SkipWithError("the limit's replacement failed");
            break;
        }
        limit_s += seconds_since(t0);
        // The two runs on their own, without the request around them.
        t0 = Clock::now();
        if (!vtq::services::sync_down(**conn, body).run) {
            state.SkipWithError("the run failed");
            break;
        }
        run_s += seconds_since(t0);
        t0 = Clock::now();
        if (!vtq::services::sync_down_checked_first(**conn, body).run) {
            state.SkipWithError("the checked-first run failed");
            break;
        }
        checked_first_s += seconds_since(t0);
        t0 = Clock::now();
        if (!posted(fd, body_only, answer)) {
            state.SkipWithError(("answer: " + answer.substr(0, 200)).c_str());
            break;
        }
        body_only_s += seconds_since(t0);
        // Today's route and the route in turn, each first every other round.
        double pair[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int which = (k + round) % 2;
            t0 = Clock::now();
            if (!posted(fd, which ? today : route, answer)) {
                state.SkipWithError(("answer: " + answer.substr(0, 200)).c_str());
                break;
            }
            pair[which] = seconds_since(t0);
        }
        ++round;
        route_s += pair[0];
        today_s += pair[1];
        state.SetIterationTime(pair[0]);
    }
    ::close(fd);
    const double n = static_cast<double>(state.iterations());
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    state.counters["rows"] = static_cast<double>(rows.row_count());
    state.counters["limit_ms"] = limit_s / n * 1e3;
    state.counters["today_ms"] = today_s / n * 1e3;
    state.counters["route_ms"] = route_s / n * 1e3;
    state.counters["run_ms"] = run_s / n * 1e3;
    state.counters["checked_first_run_ms"] = checked_first_s / n * 1e3;
    state.counters["body_only_ms"] = body_only_s / n * 1e3;
    state.counters["x_faster"] = today_s / route_s;
    state.counters["x_limit"] = route_s / limit_s;
}

// ---------------------------------------------------------------------------- the route

// vtq-local-api on a free port with a data folder of its own.
class ServerProcess {
  public:
    ServerProcess() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env = {
            "XDG_DATA_HOME=" + dir_.path().string(), "VTQ_LISTEN_ADDR=127.0.0.1:0",
            "VTQ_LOCAL_TOKEN=" + std::string(vtq::bench::kBenchLocalToken)};
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (!v.starts_with("XDG_DATA_HOME=") && !v.starts_with("VTQ_")) env.emplace_back(v);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = std::string(VTQ_BUILD_DIR) + "/vtq-local-api";
        char* argv[] = {exe.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            throw std::runtime_error("cannot start " + exe);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // "... Server started on http://127.0.0.1:<port>"
        std::string seen;
        char buf[256];
        for (;;) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("the server did not start: " + seen);
            seen.append(buf, static_cast<std::size_t>(n));
            auto at = seen.find("http://127.0.0.1:");
            if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(seen.substr(at + 17)));
                break;
            }
        }
        out_ = out[0];
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
    }
    std::uint16_t port() const { return port_; }
    // The process's peak resident memory so far, in MiB.
    double peak_rss_mib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        }
        return 0;
    }

  private:
    vtq::bench::DataFolder dir_{"vtq-syncdown-route"};
    pid_t pid_ = 0;
    int out_ = -1;
    std::uint16_t port_ = 0;
};

void BM_syncdown_route_memory(benchmark::State& state, char scale) {
    const std::string& body = body_of(scale);
    ServerProcess server;
    const std::string request = post_request("/api/cashdesk/sync-down", body);
    const double idle_rss = server.peak_rss_mib();
    int fd = vtq::bench::connect_to(server.port());
    std::string answer;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!posted(fd, request, answer)) {
            state.SkipWithError(("answer: " + answer.substr(0, 200)).c_str());
            break;
        }
        state.SetIterationTime(seconds_since(t0));
    }
    ::close(fd);
    const double body_mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    const double peak = server.peak_rss_mib();
    state.counters["body_MiB"] = body_mib;
    state.counters["idle_rss_MiB"] = idle_rss;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_rss_per_body"] = peak / body_mib;
    state.counters["peak_above_idle_per_body"] = (peak - idle_rss) / body_mib;
}

void register_scales(const char* name, void (*fn)(benchmark::State&, char)) {
    for (char scale : {'M', 'L'}) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + scale).c_str(), fn, scale)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    register_scales("BM_syncdown_beside_today_and_limit", BM_syncdown_beside_today_and_limit);
    register_scales("BM_syncdown_route_memory", BM_syncdown_route_memory);
    return true;
}();

}  // namespace
