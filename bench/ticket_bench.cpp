// Throughput and latency of two ticket routes under 1 and under 16 keep-alive clients, each beside
// the same SQL run directly on a connection of its own in the same run: the ratio is what the
// route costs on top of its statements (HTTP, JSON reading and writing, the database thread).
//   - POST tickets/update/{piece}: a whole ticket of 20 lines and 2 payments saved again as it is
//     (one transaction: the header's update, its lines and payments compared with those stored
//     and left as they are, then the three reads back);
//   - POST tickets-entetes/get with a header filter on one piece.
// And the read of a whole session as the X and Z reports make it: POST tickets/get for a session
// of 1000 tickets (3 to 8 lines, one or two payments each) beside an older session of as many,
// timed beside plain selects of the same rows stepped cell by cell on a connection of their own.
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
#include <memory>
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
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/entity/ticket_ligne_change_set.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "json/body.hpp"
#include "load_client.hpp"
#include "local_api/local_server.hpp"
#include "services/ticket_service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One ticket per client of the largest load.
constexpr int kTickets = 16;
// Length of each measured phase. direct() and load() both use it, so a route and its SQL are timed
// over equal spans. The warm-up below is handed only to the route's load.
constexpr auto kPhase = std::chrono::milliseconds(2000);
constexpr auto kWarmUp = std::chrono::milliseconds(300);

// Built once during static initialisation. Nothing here checks that the file exists, so each
// benchmark tests the path first and skips itself when the generator is absent.
const std::filesystem::path kGenerator = vtq::bench::generator();

using vtq::bench::connect_to;
using vtq::bench::LoadResult;
using vtq::bench::round_trip;

// Fixes the warm-up and phase lengths for every route measurement, so callers choose only the
// requests and the number of clients.
LoadResult load(std::uint16_t port, const std::vector<std::string>& requests, int clients) {
    return vtq::bench::run_load(port, requests, clients, kWarmUp, kPhase);
}

std::string post_request(const std::string& target, const std::string& body) {
    // Content-Length is the body's size in bytes, so the body must be complete before the call.
    // The local token is not part of the result; with_local_token adds it around the finished
    // text.
    return "POST " + target +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same work on a connection of its own, one job after the other, for one phase.
template <class Job>
LoadResult direct(Job&& job) {
    // One latency in microseconds per job. Failed jobs are kept too, so they count in the rate and
    // the percentiles as well as in errors.
    std::vector<std::uint32_t> lat;
    auto start = Clock::now();
    long errors = 0;
    // The clock is read only between jobs, so the last one may end after the phase. The rate is
    // therefore divided by the time really elapsed: 4020 jobs ending at 2.01 s give 2000 per
    // second, not 2010.
    while (Clock::now() - start < kPhase) {
        auto t0 = Clock::now();
        if (!job()) ++errors;
        lat.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(lat.begin(), lat.end());
    // Both percentiles are picked by index from the sorted list: with 250 samples, p50 is element
    // 125 and p99 is element 247 (250 * 99 / 100, rounded down). The list must hold at least one
    // sample.
    return {static_cast<double>(lat.size()) / seconds, static_cast<double>(lat[lat.size() / 2]),
            static_cast<double>(lat[std::min(lat.size() - 1, lat.size() * 99 / 100)]), errors};
}

// Runs the generator and returns what it wrote, or an empty text when the command fails. Every
// call writes the same body.json in the folder, so calls on one folder must not overlap. The paths
// are quoted for the shell, while args is left unquoted so that it splits into separate options.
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
    // Copied before the header is moved away below, because the lines, the payments and the final
    // read all still need the piece. The field must hold a value.
    const std::string piece = *ticket.ENTETE.DO_PIECE_INTERNAL;
    auto tx = db::Transaction::begin(c);
    if (!tx) return false;
    // Header, lines and payments are written inside one transaction, and any failure returns
    // before the commit. The caller counts that false as an error.
    if (!dao::write_ticket_entete(c, std::move(ticket.ENTETE))) return false;
    dao::LineRows lines;
    // The ticket came in by value, so its lines can be moved out while the caller's copy stays
    // whole for the next round.
    for (auto& l : ticket.LIGNES) lines.push_back(entity::ticket_ligne_change_set(std::move(l)));
    if (!dao::replace_ticket_lignes(c, piece, std::move(lines))) return false;
    dao::PaymentRows payments;
    for (auto& p : ticket.REGLEMENTS) {
        payments.push_back(entity::ticket_reglement_change_set(std::move(p)));
    }
    if (!dao::replace_ticket_reglements(c, piece, std::move(payments))) return false;
    if (!tx->commit()) return false;
    // The read back comes after the commit, outside the transaction, and a ticket that cannot be
    // read makes the whole job fail.
    return services::get_ticket_item(c, piece).has_value();
}

// The two ratios point in opposite directions: 900 req/s beside 1200/s prints a throughput ratio
// of 0.75, and a p50 of 600 us beside 400 us prints a latency ratio of 1.50. A zero divisor prints
// 0. The error count shown is the route's.
void print(const char* what, int clients, const LoadResult& route, const LoadResult& sql) {
    std::printf(
        "%s, %d client%s: route %.0f req/s (p50 %.0f us, p99 %.0f us, %ld errors) beside the same "
        "SQL on a connection, one transaction per ticket, %.0f/s (p50 %.0f us, p99 %.0f us): "
        "throughput ratio %.2f, p50 latency ratio %.2f\n",
        what, clients, clients == 1 ? "" : "s", route.rps, route.p50_us, route.p99_us, route.errors,
        sql.rps, sql.p50_us, sql.p99_us, sql.rps > 0 ? route.rps / sql.rps : 0,
        sql.p50_us > 0 ? route.p50_us / sql.p50_us : 0);
}

// The back end on the folder, on a free port.
std::unique_ptr<vtq::LocalServer> start_api(const vtq::bench::DataFolder& folder) {
    vtq::LocalServerOptions options;
    // Port 0 lets the system pick the port, so callers must ask the returned server for it through
    // port().
    options.settings.listen_port = 0;
    return vtq::LocalServer::start(vtq::AppHandle::with_data_dir(folder.path()), options);
}

// Prepares sixteen tickets through the server, opens a second connection on the same database
// file, then runs four phases one after the other: update by route, update by SQL, find by route,
// find by SQL. The results are in the counters and the printed lines, not in the reported time.
void BM_TicketRoutesBesideTheirSql(benchmark::State& state) {
    if (!std::filesystem::exists(kGenerator)) {
        state.SkipWithError("no data generator beside the repository");
        return;
    }
    // Declared before the server so that it is destroyed after it; the server's database lives in
    // this folder.
    vtq::bench::DataFolder folder("vtq-ticket-bench");
    auto api = start_api(folder);

    // One ticket per client, each created and saved once before the phases.
    std::vector<std::string> updates, finds;
    std::vector<vtq::dtos::VtqTickItemDto> tickets;
    const int clients = static_cast<int>(state.range(0));
    for (int i = 0; i < kTickets; ++i) {
        // Ticket i gets seed i + 1 and piece BENCH-i, so i = 3 is seed 4 and BENCH-3. The same
        // piece goes into the body, the update's path and the find's filter, and the three must
        // agree.
        const std::string piece = "BENCH-" + std::to_string(i);
        std::string body = generate(folder, "ticket --lines 20 --payments 2 --seed " +
                                                std::to_string(i + 1) + " --piece " + piece);
        auto ticket = vtq::json::read_json<vtq::dtos::VtqTickItemDto>(body);
        if (!ticket) {
            state.SkipWithError("generated ticket not readable");
            return;
        }
        // Copied rather than moved, since the header is read again just below to create the
        // ticket.
        tickets.push_back(*ticket);
        std::string buf;
        int fd = connect_to(api->port());
        // Only the header is sent to the create route. The lines and payments first reach the
        // server with the update request, which carries the whole generated body.
        round_trip(fd,
                   vtq::bench::with_local_token(post_request(
                       "/api/cashdesk/tickets/create",
                       vtq::json::to_json_text(
                           vtq::dtos::vtq_tick_item_entete_dto_to_value(ticket->ENTETE)))),
                   buf);
        ::close(fd);
        updates.push_back(post_request("/api/cashdesk/tickets/update/" + piece, body));
        // The piece is placed in the JSON without escaping, which holds for these plain names. For
        // ticket 3 the body is {"DO_PIECE_INTERNAL":{"operator":"eq","value":"BENCH-3"}}.
        finds.push_back(
            post_request("/api/cashdesk/tickets-entetes/get",
                         R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":")" + piece + "\"}}"));
    }
    // The path is derived from the same folder as the server's, so both sides work on one database
    // file and the same rows.
    auto conn = vtq::db::Connection::open(
        vtq::db::db_file_path(vtq::AppHandle::with_data_dir(folder.path())).string(), {});
    if (!conn) {
        state.SkipWithError("no direct connection");
        return;
    }
    vtq::dtos::QueryParams_TickEntete filter;
    filter.DO_PIECE_INTERNAL = vtq::dtos::FilterDto{"BENCH-3", vtq::dtos::FilterOperator::eq};
    // Built once, outside the phases, so the SQL side of the find is timed without the cost of
    // building its statement. It asks for BENCH-3 each time, one of the pieces created above.
    const auto statement = vtq::dao::ticket_entete_list_statement(filter);

    for (auto _ : state) {
        LoadResult update_route = load(api->port(), updates, clients);
        // Walks through the sixteen tickets in turn and starts again at the first, whatever the
        // number of clients.
        std::size_t n = 0;
        LoadResult update_sql =
            direct([&] { return save_directly(**conn, tickets[n++ % tickets.size()]); });
        LoadResult get_route = load(api->port(), finds, clients);
        LoadResult get_sql = direct([&] {
            auto list = vtq::dao::list_ticket_entetes(**conn, statement);
            // Exactly one header must match; a failed query, no row or several rows count as an
            // error.
            return list && list->size() == 1;
        });
        // A nominal time, four phases of 2 s making 8 s, without the warm-ups. It only satisfies
        // manual timing and says nothing about speed.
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
    // Stopped while the direct connection and the folder still exist.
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
    // Generated once before the loop, so that only the reading of the text is timed.
    const std::string body = generate(folder, "ticket --lines 20 --payments 2 --seed 1");
    for (auto _ : state) {
        auto ticket = vtq::json::read_body<vtq::dtos::VtqTickItemDto>(body);
        if (!ticket) {
            state.SkipWithError("generated ticket not readable");
            return;
        }
        // Keeps the compiler from dropping a record that nothing else uses.
        benchmark::DoNotOptimize(ticket);
    }
    // Total bytes read over all iterations, from which the library reports a rate per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TicketBodyRead)->Unit(benchmark::kMicrosecond);

// The read of a whole session, as the X and Z reports make it.
constexpr int kSessionTickets = 1000;
// An odd number, so the median is a true middle value: the third of five sorted times.
constexpr int kSessionReads = 5;

// Stores `count` tickets of the templates, in turn, under pieces, a session and creation times of
// their own: one transaction on the caller's connection.
bool fill_session(vtq::db::Connection& c, const std::vector<vtq::dtos::VtqTickItemDto>& templates,
                  const std::string& session, const char* prefix, const char* day, int count) {
    using namespace vtq;
    // All tickets share this transaction, so a session is committed once as a whole, and a failed
    // insert returns before the commit.
    auto tx = db::Transaction::begin(c);
    if (!tx) return false;
    // The first template supplies the cash desk and the cashier for every ticket, so the list of
    // templates must not be empty.
    const auto& desk = templates.front().ENTETE;
    for (int i = 0; i < count; ++i) {
        // A copy, because the templates are reused: with twelve of them, ticket 12 starts again
        // from template 0.
        dtos::VtqTickItemDto t = templates[static_cast<std::size_t>(i) % templates.size()];
        char piece[64], created[40];
        // The prefix keeps the pieces of the two sessions apart, as in C01-DAY-000001. Creation
        // times start at 08:00:00 and advance one second per ticket, so ticket 999 is stamped
        // 08:16:39 and no two tickets of a session tie in the ordering by date. The hour stays
        // valid up to 57600 tickets.
        std::snprintf(piece, sizeof piece, "%s-%06d", prefix, i + 1);
        std::snprintf(created, sizeof created, "%s %02d:%02d:%02d.000", day, 8 + i / 3600,
                      i / 60 % 60, i % 60);
        t.ENTETE.DO_PIECE_INTERNAL = piece;
        // The templates come from different seeds. Giving them all one desk and one cashier lets a
        // single request match the whole session.
        t.ENTETE.MD_CAISSE = desk.MD_CAISSE;
        t.ENTETE.MD_CAISSIERGID = desk.MD_CAISSIERGID;
        t.ENTETE.MD_CAISSE_SESSION = session;
        t.ENTETE.MD_DATE_CREATION = created;
        dao::LineRows lines;
        for (auto& l : t.LIGNES) {
            // The templates are used many times over, so an ID kept from one would be repeated in
            // later tickets.
            l.ID.reset();
            l.DO_PIECE_INTERNAL = piece;
            // The session is stamped on every line, and on every payment below, because the
            // comparison queries select those rows by session alone.
            l.MD_CAISSE_SESSION = session;
            lines.push_back(entity::ticket_ligne_change_set(std::move(l)));
        }
        dao::PaymentRows payments;
        for (auto& p : t.REGLEMENTS) {
            p.ID.reset();
            p.DO_PIECE_INTERNAL = piece;
            p.MD_CAISSE_SESSION = session;
            payments.push_back(entity::ticket_reglement_change_set(std::move(p)));
        }
        if (!dao::insert_ticket_entete(c, std::move(t.ENTETE))) return false;
        if (!dao::insert_ticket_lignes(c, std::move(lines))) return false;
        if (!dao::insert_ticket_reglements(c, std::move(payments))) return false;
    }
    return tx->commit().has_value();
}

// Steps every row of `sql` (its one parameter bound), reading each cell as stored; the bytes read.
std::size_t step_cells(vtq::db::Connection& c, const std::string& sql,
                       const std::vector<std::string>& values) {
    // A statement that cannot be prepared gives 0. Further down, a failing step ends the loop just
    // as the last row does, and the bytes counted so far are returned.
    auto stmt = c.prepare(sql, vtq::db::DbErr::Kind::Query);
    if (!stmt) return 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] is bound to ?1. The views point into the
        // caller's strings, which outlive the statement.
        stmt->bind(static_cast<int>(i + 1), std::string_view(values[i]));
    }
    sqlite3_stmt* st = stmt->raw();
    std::size_t bytes = 0;
    for (;;) {
        auto more = stmt->step();
        if (!more || !*more) break;
        for (int k = 0; k < stmt->column_count(); ++k) {
            // Each cell is read in the type it is stored as, so no conversion is timed. The total
            // is a rough volume that makes use of every value, not a storage size: a row of 42,
            // NULL and "abc" adds 8 + 1 + 4 = 13.
            switch (sqlite3_column_type(st, k)) {
                case SQLITE_INTEGER:
                    bytes += sqlite3_column_int64(st, k) != 0 ? 8 : 1;
                    break;
                case SQLITE_FLOAT:
                    bytes += sqlite3_column_double(st, k) != 0 ? 8 : 1;
                    break;
                case SQLITE_NULL:
                    ++bytes;
                    break;
                default:
                    // Text and blobs both end here, counted by their length plus one when there is
                    // a pointer to the data.
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, k)) +
                             (sqlite3_column_text(st, k) ? 1 : 0);
            }
        }
    }
    return bytes;
}

double median_ms(std::vector<double> ms) {
    // Sorts its own copy, so the caller's list keeps its order. The list must not be empty; with
    // an even count the upper of the two middle values is returned.
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Fills two sessions of equal size through the direct connection, then reads the later one in turn
// by the route and by three plain selects. The earlier session is there so that both sides have to
// pick their rows out of twice as many.
void BM_SessionTicketsGet(benchmark::State& state) {
    if (!std::filesystem::exists(kGenerator)) {
        state.SkipWithError("no data generator beside the repository");
        return;
    }
    vtq::bench::DataFolder folder("vtq-session-bench");
    auto api = start_api(folder);

    // Twelve tickets: 3 to 8 lines, one or two payments.
    std::vector<vtq::dtos::VtqTickItemDto> templates;
    // The seed joins the two counts, so 3 lines and 2 payments use seed 32 and each of the twelve
    // templates has a seed of its own.
    for (int lines = 3; lines <= 8; ++lines) {
        for (int payments = 1; payments <= 2; ++payments) {
            std::string body =
                generate(folder, "ticket --lines " + std::to_string(lines) + " --payments " +
                                     std::to_string(payments) + " --seed " +
                                     std::to_string(lines * 10 + payments));
            auto ticket = vtq::json::read_json<vtq::dtos::VtqTickItemDto>(body);
            if (!ticket) {
                state.SkipWithError("generated ticket not readable");
                return;
            }
            templates.push_back(std::move(*ticket));
        }
    }
    auto conn = vtq::db::Connection::open(
        vtq::db::db_file_path(vtq::AppHandle::with_data_dir(folder.path())).string(), {});
    if (!conn) {
        state.SkipWithError("no direct connection");
        return;
    }
    // The day before, then the day that is read.
    const std::string earlier = "bench-session-earlier", session = "bench-session-day";
    // Both sessions share the desk and the cashier, so only the session's name separates them in
    // the queries. The second is filled only if the first was stored.
    if (!fill_session(**conn, templates, earlier, "C01-EARLIER", "2025-06-15", kSessionTickets) ||
        !fill_session(**conn, templates, session, "C01-DAY", "2025-06-16", kSessionTickets)) {
        state.SkipWithError("session not stored");
        return;
    }
    const auto& desk = templates.front().ENTETE;
    // The desk and the cashier must hold values, and they go into the JSON without escaping. These
    // three fields are the same three that the headers query binds.
    const std::string body = R"({"MD_CAISSE":")" + *desk.MD_CAISSE + R"(","MD_CAISSE_SESSION":")" +
                             session + R"(","MD_CAISSIERGID":")" + *desk.MD_CAISSIERGID + "\"}";
    const std::string request =
        vtq::bench::with_local_token(post_request("/api/cashdesk/tickets/get", body));
    const std::string headers_sql =
        vtq::entity::select_all_sql<vtq::entity::VtqTickEnteteTable>() +
        " WHERE \"MD_CAISSE\" = ?1 AND \"MD_CAISSE_SESSION\" = ?2 AND \"MD_CAISSIERGID\" = ?3 "
        "ORDER BY \"MD_DATE_CREATION\" DESC";
    const std::string lines_sql = vtq::entity::select_all_sql<vtq::entity::VtqTickLigneTable>() +
                                  " WHERE \"MD_CAISSE_SESSION\" = ?1";
    const std::string payments_sql =
        vtq::entity::select_all_sql<vtq::entity::VtqTickReglementTable>() +
        " WHERE \"MD_CAISSE_SESSION\" = ?1";

    for (auto _ : state) {
        std::vector<double> route_ms, sql_ms;
        std::size_t answer_bytes = 0, tickets = 0, cell_bytes = 0;
        long errors = 0;
        // The connection is opened before the clock starts and kept for all the reads, so
        // connecting is not part of any time.
        int fd = connect_to(api->port());
        std::string buf;
        // Route and selects alternate, so a change in the machine's load during the run touches
        // both lists of times.
        for (int i = 0; i < kSessionReads; ++i) {
            auto t0 = Clock::now();
            if (!round_trip(fd, request, buf)) ++errors;
            route_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            auto t1 = Clock::now();
            // The three selects together stand for one read of the session. The total is
            // overwritten each time, and the last one is printed.
            cell_bytes =
                step_cells(**conn, headers_sql, {*desk.MD_CAISSE, session, *desk.MD_CAISSIERGID}) +
                step_cells(**conn, lines_sql, {session}) +
                step_cells(**conn, payments_sql, {session});
            sql_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
        }
        ::close(fd);
        // Size and ticket count both come from the last answer. The buffer also holds the HTTP
        // head, so the size is slightly more than the JSON alone.
        answer_bytes = buf.size();
        // Counts tickets without parsing the answer, by the text that opens each one. This relies
        // on ENTETE being the first key of a ticket's object.
        for (std::size_t at = buf.find(R"({"ENTETE":)"); at != std::string::npos;
             at = buf.find(R"({"ENTETE":)", at + 1)) {
            ++tickets;
        }
        // A wrong count is one more error: an answer that mixed in the earlier session would hold
        // 2000 tickets instead of 1000.
        if (tickets != static_cast<std::size_t>(kSessionTickets)) ++errors;
        const double route = median_ms(route_ms), sql = median_ms(sql_ms);
        // The median of a single read, turned into seconds as the library expects, so the reported
        // time is that of one request and not of all five.
        state.SetIterationTime(route / 1000.0);
        state.counters["route_ms"] = route;
        state.counters["sql_ms"] = sql;
        state.counters["ratio"] = sql > 0 ? route / sql : 0;
        state.counters["answer_MiB"] = static_cast<double>(answer_bytes) / (1024.0 * 1024.0);
        state.counters["errors"] = static_cast<double>(errors);
        std::printf(
            "tickets/get, a session of %d tickets (3-8 lines, 1-2 payments) beside an earlier one "
            "of as many: %zu tickets, %.1f MiB answered, median of %d reads %.1f ms (%ld errors), "
            "beside the same rows selected and stepped on a connection %.1f ms (%.1f MiB of "
            "cells): ratio %.2f\n",
            kSessionTickets, tickets, state.counters["answer_MiB"].value, kSessionReads, route,
            errors, sql, static_cast<double>(cell_bytes) / (1024.0 * 1024.0),
            state.counters["ratio"].value);
    }
    api->stop();
}

}  // namespace

// Runs once with 1 client and once with 16, each with a new folder and server. One iteration is
// enough because it already holds four phases of fixed length.
BENCHMARK(BM_TicketRoutesBesideTheirSql)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One iteration makes its own repeated reads and takes their median, so the library is not asked
// to repeat it.
BENCHMARK(BM_SessionTicketsGet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
