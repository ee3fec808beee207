// POST /api/cashdesk/sync-down of the generator's bodies (scales M and L), beside the limit
// measured in the same run: simdjson's DOM parse of the same body plus a direct insert of the same
// rows (the same 35 tables, one cached single-row INSERT per table, every value bound as simdjson
// gives it) in one transaction on the same kind of database. The route runs in a vtq-local-api
// process of its own, so that its peak resident memory (VmHWM) is the server's alone; the figure
// is reported beside the body's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sqlite3.h>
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

#include "datas/db/db.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/entity/sync_rows.hpp"
#include "lib/upgrade_database.hpp"
#include "load_client.hpp"
#include "services/app_params_service.hpp"
#include "services/cashdesk_syncdown_service.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vtq::services::SyncDownDataSet;

std::string generator() {
    if (const char* g = std::getenv("VTQ_GEN_DATA")) return g;
    return std::string(VTQ_SOURCE_DIR) + "../shared/tools/gen_data.py";
}

const std::string& body_of(char scale) {
    static std::map<char, std::string> bodies;
    auto& body = bodies[scale];
    if (!body.empty()) return body;
    const std::filesystem::path file =
        std::filesystem::path(VTQ_BUILD_DIR) / (std::string("bench_syncdown_") + scale + ".json");
    if (!std::filesystem::exists(file)) {
        const std::string cmd = "python3 " + generator() + " syncdown --scale " + scale +
                                " --out " + file.string() + " > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("data generation failed");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    body = ss.str();
    return body;
}

std::filesystem::path fresh_folder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The limit of each scale, measured first, for the route's ratio.
std::map<char, double> limit_seconds;

// ---------------------------------------------------------------------------- the limit

void bind_element(sqlite3_stmt* stmt, simdjson::dom::element e,
                  const std::vector<const vtq::entity::ColumnDesc*>& columns,
                  std::vector<std::string>& texts) {
    texts.clear();
    int at = 1;
    for (const auto* c : columns) {
        simdjson::dom::element v;
        if (!e.is_object() || e.at_key(c->name).get(v) != simdjson::SUCCESS) {
            sqlite3_bind_null(stmt, at++);
            continue;
        }
        switch (v.type()) {
            case simdjson::dom::element_type::INT64:
                sqlite3_bind_int64(stmt, at, int64_t(v));
                break;
            case simdjson::dom::element_type::UINT64:
                sqlite3_bind_int64(stmt, at, static_cast<int64_t>(uint64_t(v)));
                break;
            case simdjson::dom::element_type::DOUBLE:
                sqlite3_bind_double(stmt, at, double(v));
                break;
            case simdjson::dom::element_type::STRING: {
                std::string_view s(v);
                sqlite3_bind_text64(stmt, at, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            case simdjson::dom::element_type::BOOL:
                sqlite3_bind_int(stmt, at, bool(v) ? 1 : 0);
                break;
            case simdjson::dom::element_type::NULL_VALUE:
                sqlite3_bind_null(stmt, at);
                break;
            default: {
                texts.push_back(simdjson::minify(v));
                sqlite3_bind_text64(stmt, at, texts.back().data(), texts.back().size(),
                                    SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
        }
        ++at;
    }
}

std::expected<void, vtq::db::DbErr> direct_insert(vtq::db::Connection& conn,
                                                  const simdjson::padded_string& padded,
                                                  simdjson::dom::parser& parser) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) throw std::runtime_error("parse");
    auto tx = vtq::db::Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    std::vector<std::string> texts;
    for (const SyncDownDataSet& set : vtq::services::sync_down_data_sets()) {
        const auto columns = vtq::entity::sync_columns(*set.table);
        std::string del = "DELETE FROM \"" + std::string(set.table->name()) + "\"";
        if (auto d = conn.execute_script(del); !d) return d;
        auto stmt =
            conn.prepare_cached(vtq::entity::insert_values_sql(set.table->name(), columns, 1),
                                vtq::db::DbErr::Kind::Exec);
        if (!stmt) return std::unexpected(stmt.error());
        simdjson::dom::element value = doc[set.key];
        auto insert = [&](simdjson::dom::element e) -> std::expected<void, vtq::db::DbErr> {
            sqlite3_reset(stmt->raw());
            bind_element(stmt->raw(), e, columns, texts);
            return stmt->run();
        };
        if (set.shape == SyncDownDataSet::Shape::OneObject) {
            if (auto r = insert(value); !r) return r;
        } else if (value.is_array()) {
            for (simdjson::dom::element e : simdjson::dom::array(value)) {
                if (auto r = insert(e); !r) return r;
            }
        }
    }
    return tx->commit();
}

void BM_syncdown_limit(benchmark::State& state, char scale) {
    const std::string& body = body_of(scale);
    const auto dir = fresh_folder("vtq-syncdown-limit");
    vtq::AppHandle app = vtq::AppHandle::with_data_dir(dir);
    auto pool = vtq::db::init_db(app);
    auto params = vtq::services::get_app_params(pool);
    {
        // The upgrade's lines stay out of the report.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        vtq::upgrade_database(app, params, pool, true);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
    }
    const simdjson::padded_string padded(body);
    simdjson::dom::parser parser;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = pool->run_sync(
            [&](vtq::db::Connection& c) { return direct_insert(c, padded, parser); });
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r) state.SkipWithError(r.error().display().c_str());
        state.SetIterationTime(s);
        total += s;
    }
    limit_seconds[scale] = total / static_cast<double>(state.iterations());
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    pool.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// ---------------------------------------------------------------------------- the route

// vtq-local-api on a free port with a data folder of its own.
class ServerProcess {
  public:
    ServerProcess() : dir_(fresh_folder("vtq-syncdown-route")) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_.string(),
                                        "VTQ_LISTEN_ADDR=127.0.0.1:0",
                                        "VTQ_LOCAL_TOKEN=" + std::string(kToken)};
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
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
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
    static constexpr std::string_view kToken = "syncdown-bench-token-0123456789abcdef";

  private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int out_ = -1;
    std::uint16_t port_ = 0;
};

void BM_syncdown_route(benchmark::State& state, char scale) {
    const std::string& body = body_of(scale);
    ServerProcess server;
    const std::string request =
        "POST /api/cashdesk/sync-down HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
        "application/json\r\nX-VTQ-Local-Token: " +
        std::string(ServerProcess::kToken) + "\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    const double idle_rss = server.peak_rss_mib();
    int fd = vtq::bench::connect_to(server.port());
    std::string answer;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // round_trip accepts only 200; the route answers 201.
        vtq::bench::round_trip(fd, request, answer);
        if (answer.size() < 12 || answer.compare(9, 3, "201") != 0) {
            state.SkipWithError(("answer: " + answer.substr(0, 200)).c_str());
            break;
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    ::close(fd);
    const double body_mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    const double peak = server.peak_rss_mib();
    state.counters["body_MiB"] = body_mib;
    state.counters["idle_rss_MiB"] = idle_rss;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_rss_per_body"] = peak / body_mib;
    if (limit_seconds.count(scale) && state.iterations() > 0) {
        state.counters["x_limit"] =
            total / static_cast<double>(state.iterations()) / limit_seconds[scale];
    }
}

void register_scales(const char* name, void (*fn)(benchmark::State&, char)) {
    for (char scale : {'M', 'L'}) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + scale).c_str(), fn, scale)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// The limits first: each route figure is given as a ratio to its scale's limit.
const bool registered = [] {
    register_scales("BM_syncdown_limit", BM_syncdown_limit);
    register_scales("BM_syncdown_route", BM_syncdown_route);
    return true;
}();

}  // namespace
