// Throughput and latency of two ticket routes under 1 and under 16 keep-alive clients, each beside
// the same SQL run directly on a connection of its own in the same run: the ratio is what the
// route costs on top of its statements (HTTP, JSON reading and writing, the database thread).
//   - POST tickets/update/{piece}: a whole ticket of 20 lines and 2 payments (one transaction:
//     header update, two deletes, two inserts, then the three reads back);
//   - POST tickets-entetes/get with a header filter on one piece.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/db/transaction.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "json/body.hpp"
#include "lib/local_server.hpp"
#include "load_client.hpp"
#include "services/ticket_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One ticket per client of the largest load.
constexpr int kTickets = 16;
constexpr auto kPhase = std::chrono::milliseconds(2000);
constexpr auto kWarmUp = std::chrono::milliseconds(300);

const std::filesystem::path kGenerator =
    std::filesystem::path(VTQ_SOURCE_DIR) / ".." / "shared" / "tools" / "gen_data.py";

using vtq::bench::connect_to;
using vtq::bench::LoadResult;
using vtq::bench::round_trip;

LoadResult load(std::uint16_t port, const std::vector<std::string>& requests, int clients) {
    return vtq::bench::run_load(port, requests, clients, kWarmUp, kPhase);
}

std::string post_request(const std::string& target, const std::string& body) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same work on a connection of its own, one job after the other, for one phase.
template <class Job>
LoadResult direct(Job&& job) {
    std::vector<std::uint32_t> lat;
    auto start = Clock::now();
    long errors = 0;
    while (Clock::now() - start < kPhase) {
        auto t0 = Clock::now();
        if (!job()) ++errors;
        lat.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(lat.begin(), lat.end());
    return {static_cast<double>(lat.size()) / seconds, static_cast<double>(lat[lat.size() / 2]),
            static_cast<double>(lat[std::min(lat.size() - 1, lat.size() * 99 / 100)]), errors};
}

std::string generate(const vtq::bench::DataFolder& folder, const std::string& args) {
    const auto out = folder.path() / "body.json";
    const std::string cmd = "python3 '" + kGenerator.string() + "' " + args + " --out '" +
                            out.string() + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the update route runs for one ticket, on the caller's connection.
bool save_directly(vtq::db::Connection& c, vtq::dtos::VtqTickItemDto ticket) {
    using namespace vtq;
    const std::string piece = *ticket.ENTETE.DO_PIECE_INTERNAL;
    auto tx = db::Transaction::begin(c);
    if (!tx) return false;
    if (!dao::write_ticket_entete(c, std::move(ticket.ENTETE))) return false;
    if (!dao::delete_ticket_lignes_by_piece(c, piece)) return false;
    dao::LineRows lines;
    for (auto& l : ticket.LIGNES) lines.push_back(entity::ticket_ligne_change_set(std::move(l)));
    if (!dao::insert_ticket_lignes(c, std::move(lines))) return false;
    if (!dao::delete_ticket_reglements_by_piece(c, piece)) return false;
    dao::PaymentRows payments;
    for (auto& p : ticket.REGLEMENTS) {
        payments.push_back(entity::ticket_reglement_change_set(std::move(p)));
    }
    if (!dao::insert_ticket_reglements(c, std::move(payments))) return false;
    if (!tx->commit()) return false;
    return services::get_ticket_item(c, piece).has_value();
}

void print(const char* what, int clients, const LoadResult& route, const LoadResult& sql) {
    std::printf(
        "%s, %d client%s: route %.0f req/s (p50 %.0f us, p99 %.0f us, %ld errors) beside the same "
        "SQL on a connection, one transaction per ticket, %.0f/s (p50 %.0f us, p99 %.0f us): "
        "throughput ratio %.2f, p50 latency ratio %.2f\n",
        what, clients, clients == 1 ? "" : "s", route.rps, route.p50_us, route.p99_us, route.errors,
        sql.rps, sql.p50_us, sql.p99_us, sql.rps > 0 ? route.rps / sql.rps : 0,
        sql.p50_us > 0 ? route.p50_us / sql.p50_us : 0);
}

void BM_TicketRoutesBesideTheirSql(benchmark::State& state) {
    if (!std::filesystem::exists(kGenerator)) {
        state.SkipWithError("no data generator beside the repository");
        return;
    }
    vtq::bench::DataFolder folder("vtq-ticket-bench");
    vtq::LocalServerOptions options;
    options.settings.listen_port = 0;
    auto api = vtq::LocalServer::start(vtq::AppHandle::with_data_dir(folder.path()), options);

    // One ticket per client, each created and saved once before the phases.
    std::vector<std::string> updates, finds;
    std::vector<vtq::dtos::VtqTickItemDto> tickets;
    const int clients = static_cast<int>(state.range(0));
    for (int i = 0; i < kTickets; ++i) {
        const std::string piece = "BENCH-" + std::to_string(i);
        std::string body = generate(folder, "ticket --lines 20 --payments 2 --seed " +
                                                std::to_string(i + 1) + " --piece " + piece);
        auto ticket = vtq::json::read_json<vtq::dtos::VtqTickItemDto>(body);
        if (!ticket) {
            state.SkipWithError("generated ticket not readable");
            return;
        }
        tickets.push_back(*ticket);
        std::string buf;
        int fd = connect_to(api->port());
        round_trip(fd,
                   vtq::bench::with_local_token(post_request(
                       "/api/cashdesk/tickets/create",
                       vtq::json::to_json_text(
                           vtq::dtos::vtq_tick_item_entete_dto_to_value(ticket->ENTETE)))),
                   buf);
        ::close(fd);
        updates.push_back(post_request("/api/cashdesk/tickets/update/" + piece, body));
        finds.push_back(
            post_request("/api/cashdesk/tickets-entetes/get",
                         R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":")" + piece + "\"}}"));
    }
    auto conn = vtq::db::Connection::open(
        vtq::db::db_file_path(vtq::AppHandle::with_data_dir(folder.path())).string(), {});
    if (!conn) {
        state.SkipWithError("no direct connection");
        return;
    }
    vtq::dtos::QueryParams_TickEntete filter;
    filter.DO_PIECE_INTERNAL = vtq::dtos::FilterDto{"BENCH-3", vtq::dtos::FilterOperator::eq};
    const auto statement = vtq::dao::ticket_entete_list_statement(filter);

    for (auto _ : state) {
        LoadResult update_route = load(api->port(), updates, clients);
        std::size_t n = 0;
        LoadResult update_sql =
            direct([&] { return save_directly(**conn, tickets[n++ % tickets.size()]); });
        LoadResult get_route = load(api->port(), finds, clients);
        LoadResult get_sql = direct([&] {
            auto list = vtq::dao::list_ticket_entetes(**conn, statement);
            return list && list->size() == 1;
        });
        state.SetIterationTime(4 * std::chrono::duration<double>(kPhase).count());
        state.counters["update_rps"] = update_route.rps;
        state.counters["update_sql_rps"] = update_sql.rps;
        state.counters["update_ratio"] = update_sql.rps > 0 ? update_route.rps / update_sql.rps : 0;
        state.counters["update_latency_ratio"] =
            update_sql.p50_us > 0 ? update_route.p50_us / update_sql.p50_us : 0;
        state.counters["update_p50_us"] = update_route.p50_us;
        state.counters["update_p99_us"] = update_route.p99_us;
        state.counters["get_rps"] = get_route.rps;
        state.counters["get_sql_rps"] = get_sql.rps;
        state.counters["get_ratio"] = get_sql.rps > 0 ? get_route.rps / get_sql.rps : 0;
        state.counters["get_p50_us"] = get_route.p50_us;
        state.counters["get_p99_us"] = get_route.p99_us;
        print("tickets/update, 20 lines + 2 payments", clients, update_route, update_sql);
        print("tickets-entetes/get, header filter", clients, get_route, get_sql);
    }
    api->stop();
}

// Reading the update route's body (a generated ticket of 20 lines and 2 payments) into its record,
// as the I/O thread does before the database job.
void BM_TicketBodyRead(benchmark::State& state) {
    if (!std::filesystem::exists(kGenerator)) {
        state.SkipWithError("no data generator beside the repository");
        return;
    }
    vtq::bench::DataFolder folder("vtq-ticket-body-bench");
    const std::string body = generate(folder, "ticket --lines 20 --payments 2 --seed 1");
    for (auto _ : state) {
        auto ticket = vtq::json::read_body<vtq::dtos::VtqTickItemDto>(body);
        if (!ticket) {
            state.SkipWithError("generated ticket not readable");
            return;
        }
        benchmark::DoNotOptimize(ticket);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TicketBodyRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK(BM_TicketRoutesBesideTheirSql)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
