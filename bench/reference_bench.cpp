// The reference lists beside the same SQL run directly on a connection of its own, in the same
// run, under 1 and under 16 keep-alive clients, on a shop of 50,000 articles:
//   - farticles with an AR_REF filter (the one-row look-up of an article);
//   - farticles with a SEARCH (the cash desk's search, the typed text between two %);
//   - fartcomptas with an AR_REF filter over 150,000 rows;
//   - tickets-entetes/get with a header filter;
// then the whole add-article flow of the cash desk (its look-ups in order, one client). Every
// figure is taken without and then with the lookup indexes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench_folder.hpp"
#include "controllers/cashdesk_datas_controller.hpp"
#include "datas/dao/lookup_indexes.hpp"
#include "datas/dao/reference_list_dao.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/entity/registry.hpp"
#include "dtos/query_params_datas.hpp"
#include "json/body.hpp"
#include "load_client.hpp"
#include "local_api/local_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vtq::bench::LoadResult;
namespace tables = vtq::entity::tables;

// Fills a shop database in a temporary folder and times the server's list routes beside the same
// statements run on a second connection to the same file. fill() writes generated rows,
// fill_shop() gives it the rules that make keys meet across tables, and each Case pairs requests
// with their statements for report(). The server has to start before the filling, because fill()
// asks the file for its columns. One pass runs without the lookup indexes and one with them. A
// separate benchmark leaves HTTP out and compares two ways of building the header answer.
constexpr auto kPhase = std::chrono::milliseconds(2000);
constexpr auto kWarmUp = std::chrono::milliseconds(300);
// The keys asked for below must stay within this number: the cases go up to article 44,755 and the
// flow uses 12,345.
constexpr int kArticles = 50'000;

// Content-Length is the size of the body in bytes. On a keep-alive connection a wrong length would
// make the server wait for more or take the rest as the next request.
std::string post(const std::string& target, const std::string& body) {
    return "POST " + target +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string datas(const std::string& route, const std::string& body) {
    return post("/api/cashdesk/datas/" + route + "/get", body);
}

// Padded to six digits, so ref(42) is AR000042. The search case relies on this width when it cuts
// the last digit off.
std::string ref(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "AR%06d", n);
    return b;
}
// Cycles through 300 families, FAM0 to FAM299: fam(12345) is FAM45.
std::string fam(int n) { return "FAM" + std::to_string(n % 300); }
std::string customer(int n) { return "C" + std::to_string(n); }

using Cell = std::variant<std::int64_t, double, std::string>;
// The value a column takes in row n when the table's rule does not set it.
using Rule = std::function<std::optional<Cell>(std::string_view column, int n)>;

// Fills a table with `rows` generated rows: the columns the file has (its PRAGMA), each from
// the rule or else from its description's type and the row number.
void fill(sqlite3* db, const vtq::entity::TableDesc& table, int rows, const Rule& rule) {
    const std::string name(table.name());
    std::vector<const vtq::entity::ColumnDesc*> columns;
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + name + "\")").c_str(), -1, &info, nullptr);
    while (sqlite3_step(info) == SQLITE_ROW) {
        // Column 1 of table_info is the column's name. One that the description does not know is
        // left out of the INSERT and gets its default from SQLite.
        const char* col = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        if (const auto* c = table.find(col)) columns.push_back(c);
    }
    sqlite3_finalize(info);
    // Names, marks and the values bound below all follow the order of the columns vector, so they
    // match by position. Two columns A and B give "A", "B" and ?, ?.
    std::string cols, marks;
    for (const auto* c : columns) {
        cols += (cols.empty() ? "\"" : ", \"") + std::string(c->name) + "\"";
        marks += marks.empty() ? "?" : ", ?";
    }
    // One transaction for the whole table; otherwise each INSERT would commit by itself, which is
    // very slow over 150,000 rows.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db, ("INSERT INTO \"" + name + "\" (" + cols + ") VALUES (" + marks + ")").c_str(), -1, &st,
        nullptr);
    for (int n = 1; n <= rows; ++n) {
        // A reset keeps the old bindings, but each pass binds every parameter again, so nothing is
        // carried over from the row before.
        sqlite3_reset(st);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const auto& c = *columns[k];
            // The rule itself may be empty, and it may return nothing for a column; in both cases
            // the value comes from the column's description.
            std::optional<Cell> v = rule ? rule(c.name, n) : std::nullopt;
            if (!v) {
                // JSON columns are picked out before the type is looked at, since the other
                // branches would not give them a JSON list. Row 10 gets [{"DE_NO":1,"QTE":3}], as
                // 10 % 7 is 3.
                if (c.list == vtq::entity::ListKind::Json ||
                    c.wire == vtq::entity::WireKind::Json) {
                    v = std::string("[{\"DE_NO\":1,\"QTE\":") + std::to_string(n % 7) + "}]";
                } else if (c.type() == vtq::entity::ColumnType::Integer) {
                    // Few distinct values on purpose of the modulo: integers repeat 0 to 4, so row
                    // 7 gets 2, while a decimal column grows with the row and gets 1.75 there.
                    v = std::int64_t{n % 5};
                } else if (c.type() == vtq::entity::ColumnType::Decimal) {
                    v = n * 0.25;
                } else {
                    v = std::string(c.name) + " " + std::to_string(n);
                }
            }
            // SQLite numbers its parameters from 1, the vector counts from 0.
            const int i = static_cast<int>(k + 1);
            if (const auto* x = std::get_if<std::int64_t>(&*v)) {
                sqlite3_bind_int64(st, i, *x);
            } else if (const auto* d = std::get_if<double>(&*v)) {
                sqlite3_bind_double(st, i, *d);
            } else {
                const auto& s = std::get<std::string>(*v);
                // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because v is gone
                // before the row is stepped.
                sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The shop: 50,000 articles with three accounting rows each, their prices, conditions and
// models, 5,000 customers, 300 families, 2,000 ticket headers of 10 lines.
void fill_shop(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The running server has the same file open, so a lock is waited for up to 10 s instead of
    // failing at once.
    sqlite3_busy_timeout(db, 10000);
    // The last resort of the rules below: ID takes the row number, which keeps it unique, and any
    // other column is left to the defaults of fill().
    auto id = [](std::string_view c, int n) -> std::optional<Cell> {
        if (c == "ID") return std::int64_t{n};
        return std::nullopt;
    };
    fill(db, tables::f_article, kArticles, [&](std::string_view c, int n) -> std::optional<Cell> {
        if (c == "AR_REF") return ref(n);
        if (c == "AR_DESIGN") return "Article " + std::to_string(n);
        // Thirteen digits, a 3 and then a twelve-digit number: row 42 gives 3100000000042.
        if (c == "AR_CODEBARRE") return "3" + std::to_string(100000000000LL + n);
        return id(c, n);
    });
    // Three rows per article, one per accounting category.
    fill(db, tables::f_artcompta, 3 * kArticles,
         [&](std::string_view c, int n) -> std::optional<Cell> {
             // Taking 1 off first makes the groups start at row 1: rows 1 to 3 belong to article 1
             // and row 4 to article 2. N_CATCOMPTA runs 1, 2, 0 within each group, so no article
             // has the same one twice.
             if (c == "AR_REF") return ref((n - 1) / 3 + 1);
             if (c == "N_CATCOMPTA") return std::int64_t{n % 3};
             return id(c, n);
         });
    // Serves tables with different columns: fill() calls the rule only for columns that the file
    // has, so a key that a table lacks does no harm.
    auto per_article = [&](std::string_view c, int n) -> std::optional<Cell> {
        if (c == "AR_REF") return ref(n);
        if (c == "CT_NUM") return customer(n % 5000);
        if (c == "FA_CODEFAMILLE") return fam(n);
        return id(c, n);
    };
    for (const auto* t :
         {&tables::f_artclient, &tables::f_tarifgam, &tables::f_condition, &tables::f_artmodele}) {
        fill(*&db, *t, kArticles, per_article);
    }
    // Only articles 1 to 20,000 have a row in these tables; the flow's article 12,345 is among
    // them.
    for (const auto* t : {&tables::f_tarifqte, &tables::f_tarifcond, &tables::f_nomenclat}) {
        fill(db, *t, 20'000, per_article);
    }
    fill(db, tables::f_client, 5'000, [&](std::string_view c, int n) -> std::optional<Cell> {
        if (c == "CT_NUM") return customer(n);
        return id(c, n);
    });
    // Rows spread evenly over the 300 families: 900 rows give three to each family, and the 3,000
    // rows of f_famtarif give ten.
    fill(db, tables::f_famcompta, 900, per_article);
    fill(db, tables::f_famclient, 5'000, per_article);
    fill(db, tables::f_famtarif, 3'000, per_article);
    fill(db, tables::f_famtarifqte, 3'000, [&](std::string_view c, int n) -> std::optional<Cell> {
        // Odd rows carry a customer and even rows a short text: row 7 gives C7 and row 8 gives
        // a08. The other columns go on to per_article.
        if (c == "FQ_REFCF") return n % 2 ? customer(n % 5000) : "a0" + std::to_string(n % 10);
        return per_article(c, n);
    });
    for (const auto* t : {&tables::f_tarif, &tables::f_tarifselect, &tables::f_modele}) {
        fill(db, *t, 10, id);
    }
    fill(db, tables::vtq_tickentete, 2'000, [&](std::string_view c, int n) -> std::optional<Cell> {
        if (c == "DO_PIECE_INTERNAL") return "P" + std::to_string(n);
        // The same session stands in the headers, in the lines and in the filters of the
        // add-article flow; change them together.
        if (c == "MD_CAISSE_SESSION") return std::string("S1");
        return id(c, n);
    });
    fill(db, tables::vtq_tickligne, 20'000, [&](std::string_view c, int n) -> std::optional<Cell> {
        // Ten lines to a header: rows 1 to 10 go to P1, row 11 to P2 and row 20,000 to P2000, the
        // last header.
        if (c == "DO_PIECE_INTERNAL") return "P" + std::to_string((n - 1) / 10 + 1);
        if (c == "AR_REF") return ref(n % 5000 + 1);
        if (c == "DE_NO") return std::int64_t{1};
        if (c == "MD_CAISSE_SESSION") return std::string("S1");
        return id(c, n);
    });
    sqlite3_close(db);
}

// The same statement on the caller's connection, every row stepped and every cell read, one
// statement after the other for one phase.
LoadResult direct(const std::function<bool()>& job) {
    std::vector<std::uint32_t> lat;
    long errors = 0;
    const auto start = Clock::now();
    // The clock is looked at only between statements, so the last one may end after the phase.
    while (Clock::now() - start < kPhase) {
        const auto t0 = Clock::now();
        if (!job()) ++errors;
        lat.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
    }
    // The real span is measured again because of that overrun; dividing by kPhase would give too
    // high a rate.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(lat.begin(), lat.end());
    // The loop runs at least once, so the list has an element to index. With 1,000 samples p50 is
    // entry 500 and p99 entry 990 of the sorted times.
    return {static_cast<double>(lat.size()) / seconds, static_cast<double>(lat[lat.size() / 2]),
            static_cast<double>(lat[std::min(lat.size() - 1, lat.size() * 99 / 100)]), errors};
}

// Prepares inside the timed job, so that cost counts on the SQL side as well. False means that
// preparing or stepping failed.
bool run_directly(vtq::db::Connection& conn, const vtq::dao::ListStatement& s) {
    auto stmt = s.prepare(conn, vtq::db::DbErr::Kind::Query);
    if (!stmt) return false;
    long bytes = 0;
    for (;;) {
        // A step has three outcomes: the outer test catches a failure, the inner one tells a row
        // from the end of the list.
        auto more = stmt->step();
        if (!more) return false;
        if (!*more) break;
        sqlite3_stmt* st = stmt->raw();
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // Text is read by its length and anything else as an integer. The sum means nothing;
            // it gives the reads a result that DoNotOptimize keeps alive.
            if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
                bytes += sqlite3_column_bytes(st, i);
            } else {
                bytes += sqlite3_column_int64(st, i);
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    return true;
}

// Route names are literals of this benchmark, so an unknown one is a programming mistake and
// aborts.
const vtq::controllers::ReferenceRoute& route_named(std::string_view name) {
    for (const auto& r : vtq::controllers::reference_routes())
        if (r.name == name) return r;
    std::abort();
}

// Reads the very text that is posted to the route and builds the statement from the route's own
// table and rules, so both sides filter alike. Params must be the type that fits the route, and
// the body must be valid for it, since the result is used without a test.
template <class Params>
vtq::dao::ListStatement statement_of(std::string_view route, const std::string& body) {
    auto params = vtq::json::read_json<Params>(body);
    const auto& r = route_named(route);
    return vtq::dao::reference_list_statement(*r.table, r.rules,
                                              vtq::dao::list_request_of(*params));
}

// Both vectors need the same length and at least one entry, because requests and statements are
// chosen by index modulo a size.
struct Case {
    const char* name;
    std::vector<std::string> requests;                // one per client, round robin
    std::vector<vtq::dao::ListStatement> statements;  // the SQL of each request, same order
};

// For each number of clients the SQL runs first and the route after it, never both at once, so
// neither takes time from the other.
void report(benchmark::State& state, const std::string& tag, const Case& c, std::uint16_t port,
            vtq::db::Connection& conn) {
    for (int clients : {1, 16}) {
        // The statements that many clients send (client i sends request i), in turn.
        const std::size_t mix = std::min<std::size_t>(clients, c.statements.size());
        // One client gives a mix of 1, so only statement 0 is repeated; 16 clients with 16
        // statements go through 0 to 15 and start again.
        std::size_t next = 0;
        const LoadResult sql =
            direct([&] { return run_directly(conn, c.statements[next++ % mix]); });
        const LoadResult route = vtq::bench::run_load(port, c.requests, clients, kWarmUp, kPhase);
        // The direct side stays one connection running one statement at a time, even beside 16
        // clients, so the ratio can pass 1: 30,000 req/s beside 20,000/s gives 1.5. It is 0 when
        // there is no direct rate.
        const double ratio = sql.rps > 0 ? route.rps / sql.rps : 0;
        std::printf(
            "%s %s, %d client%s: route %.0f req/s (p50 %.0f us, p99 %.0f us, %ld errors) beside "
            "the same SQL on a connection %.0f/s (p50 %.0f us): ratio %.2f\n",
            tag.c_str(), c.name, clients, clients == 1 ? "" : "s", route.rps, route.p50_us,
            route.p99_us, route.errors, sql.rps, sql.p50_us, ratio);
        // The tag is part of the counter's name, so the pass with indexes does not overwrite the
        // one without.
        state.counters[tag + " " + c.name + " x" + std::to_string(clients)] = ratio;
    }
}

// The cash desk's look-ups for one article added to a ticket, in order; answers of the lines
// look-up bring one header look-up per line found. -1 when a look-up is not answered 200.
double add_article_flow_ms(std::uint16_t port, int article, int repeat) {
    // Article 12,345 gives AR012345, FAM45 and C2345, by the same formulas that filled the tables.
    const std::string ar = ref(article), f = fam(article), ct = customer(article % 5000);
    // The tail of a JSON object: it starts with a comma and brings the closing brace, so it can
    // only follow an opened object with a key in it.
    const std::string one = R"(,"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})";
    const std::string by_ref = "{\"AR_REF\":\"" + ar + "\"}";
    // The text of these requests is made before the clock starts. These 16 and the lines look-up
    // are the 17 that the printed result names, so a change here needs a change there.
    const std::vector<std::string> fixed{
        datas("farticles", "{\"AR_REF\":\"" + ar + "\"" + one),
        datas("fclients", "{\"CT_NUM\":\"" + ct + "\"}"),
        datas("fartclients", by_ref),
        datas("fartcomptas", by_ref),
        datas("ftarifgam", by_ref),
        datas("ftarifqte", by_ref),
        datas("fconditions", by_ref),
        datas("ftarifcond", by_ref),
        datas("ffamcompta", "{\"FA_CODEFAMILLE\":\"" + f + "\"}"),
        datas("ffamclient", "{\"CT_NUM\":\"" + ct + "\",\"FA_CODEFAMILLE\":\"" + f + "\"}"),
        datas("ffamtarif", "{\"FA_CODEFAMILLE\":\"" + f + "\",\"FT_CATEGORIE\":1}"),
        datas("ffamtarifqte",
              "{\"FA_CODEFAMILLE\":\"" + f + "\",\"FQ_REFCF\":[\"" + ct + "\",\"a01\"]}"),
        datas("ftarif", "{}"),
        datas("ftarifselect", "{}"),
        datas("fmodele", "{}"),
        datas("fartmodele", by_ref),
    };
    const std::string lines =
        post("/api/cashdesk/tickets-lignes/get",
             "{\"AR_REF\":\"" + ar + "\",\"DE_NO\":1,\"MD_CAISSE_SESSION\":\"S1\"}");
    std::vector<double> totals;
    // One connection serves all repeats, which keeps connecting out of the figure. If it fails, fd
    // is -1, the first send fails and the flow returns -1.
    const int fd = vtq::bench::connect_to(port);
    std::string buf;
    // A refused request closes the connection: the flow's figure would be of nothing.
    const auto ask = [&](const std::string& request) {
        // The answer stays in buf only until the next call, which clears it.
        return vtq::bench::round_trip(fd, vtq::bench::with_local_token(request), buf);
    };
    for (int k = 0; k < repeat; ++k) {
        const auto t0 = Clock::now();
        for (const std::string& r : fixed) {
            if (!ask(r)) return -1;
        }
        if (!ask(lines)) return -1;
        // One header look-up per line found, with the session.
        const std::string body = buf.substr(buf.find("\r\n\r\n") + 4);
        // Works on a copy of the body, because the header look-ups below overwrite buf while the
        // lines are still being walked.
        auto found = vtq::json::read_json<vtq::json::Value>(body);
        if (found) {
            for (const auto& line : found->items()) {
                const auto* piece = line.find("DO_PIECE_INTERNAL");
                if (!piece) continue;
                // The piece is put into the JSON without escaping, which holds for the generated
                // values, a P and digits. This request depends on the lines answer, so building it
                // falls inside the timed span.
                if (!ask(post("/api/cashdesk/tickets-entetes/get",
                              R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":")" +
                                  std::string(piece->as_string()) +
                                  R"("},"MD_CAISSE_SESSION":"S1"})"))) {
                    return -1;
                }
            }
        }
        totals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    ::close(fd);
    std::sort(totals.begin(), totals.end());
    // The median, so a few slow repeats do not shift it; with 21 repeats it is entry 10, the
    // middle one. At least one repeat is needed.
    return totals[totals.size() / 2];
}

void BM_ReferenceListsBesideTheirSql(benchmark::State& state) {
    vtq::bench::DataFolder folder("vtq-ref-bench");
    vtq::LocalServerOptions options;
    options.settings.listen_port = 0;
    const auto app = vtq::AppHandle::with_data_dir(folder.path());
    auto api = vtq::LocalServer::start(app, options);
    const auto file = vtq::db::db_file_path(app);
    fill_shop(file);
    // A connection apart from the server's own, so the direct figures share the file with it but
    // not its connection handling.
    auto conn = vtq::db::Connection::open(file.string(), {});
    if (!conn) {
        state.SkipWithError("no direct connection");
        return;
    }

    std::vector<Case> cases;
    {
        Case by_ref{"farticles AR_REF one-row look-up", {}, {}};
        Case search{"farticles SEARCH %text%", {}, {}};
        Case compta{"fartcomptas AR_REF over 150,000 rows", {}, {}};
        for (int i = 0; i < 16; ++i) {
            // Sixteen articles spread over the shop, from 1,000 and 3,917 up to 44,755, one for
            // each of the 16 clients; all lie below kArticles, so each look-up has a row to find.
            const int n = 1000 + 2917 * i;
            const std::string one =
                "{\"AR_REF\":\"" + ref(n) + R"(","PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})";
            // Cuts the last digit: AR001000 becomes %AR00100%, which fits the ten references
            // AR001000 to AR001009.
            const std::string text = "{\"SEARCH\":\"%" + ref(n).substr(0, 7) + "%\"}";
            // No page is asked for here, so the three accounting rows of the article all belong to
            // the answer.
            const std::string all = "{\"AR_REF\":\"" + ref(n) + "\"}";
            by_ref.requests.push_back(datas("farticles", one));
            by_ref.statements.push_back(
                statement_of<vtq::dtos::QueryParams_FArticle>("farticles", one));
            search.requests.push_back(datas("farticles", text));
            search.statements.push_back(
                statement_of<vtq::dtos::QueryParams_FArticle>("farticles", text));
            compta.requests.push_back(datas("fartcomptas", all));
            compta.statements.push_back(
                statement_of<vtq::dtos::QueryParams_FArtcompta>("fartcomptas", all));
        }
        Case headers{"tickets-entetes/get header filter", {}, {}};
        for (int i = 0; i < 16; ++i) {
            // Pieces P100 to P655, well within the 2,000 headers.
            const std::string piece = "P" + std::to_string(100 + 37 * i);
            headers.requests.push_back(
                post("/api/cashdesk/tickets-entetes/get",
                     R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":")" + piece + "\"}}"));
            // The same filter as the JSON text above, written as an object; the two must be
            // changed together or the sides no longer run the same query.
            vtq::dtos::QueryParams_TickEntete filter;
            filter.DO_PIECE_INTERNAL = vtq::dtos::FilterDto{piece, vtq::dtos::FilterOperator::eq};
            headers.statements.push_back(vtq::dao::ticket_entete_list_statement(filter));
        }
        cases.push_back(std::move(by_ref));
        cases.push_back(std::move(search));
        cases.push_back(std::move(compta));
        cases.push_back(std::move(headers));
    }

    // The start-up created the lookup indexes: the first pass runs without them.
    for (const auto& index : vtq::dao::lookup_indexes()) {
        if (!(*conn)->execute_script("DROP INDEX IF EXISTS \"" + index.name() + "\"")) {
            state.SkipWithError("index not dropped");
            return;
        }
    }
    for (auto _ : state) {
        // The pass without indexes has to come first, since the second one creates them and they
        // stay.
        for (bool indexed : {false, true}) {
            if (indexed && !vtq::dao::create_lookup_indexes(**conn)) {
                state.SkipWithError("indexes not created");
                return;
            }
            const std::string tag = indexed ? "[indexed]" : "[no index]";
            for (const Case& c : cases) report(state, tag, c, api->port(), **conn);
            const double flow = add_article_flow_ms(api->port(), 12345, 21);
            if (flow < 0) {
                state.SkipWithError("a look-up of the add-article flow was refused");
                return;
            }
            std::printf(
                "%s add-article flow (17 look-ups + headers of the lines found), one "
                "client: median %.2f ms\n",
                tag.c_str(), flow);
            state.counters[tag + " add-article ms"] = flow;
        }
        // Manual time needs a value, and this one is only a placeholder; the results are in the
        // counters and the printed lines.
        state.SetIterationTime(1.0);
    }
    api->stop();
}

// The answer of tickets-entetes/get on one connection, without HTTP: records read and answered
// through a value tree (the former path) beside the rows written straight into the answer, for
// one header and for all 2,000.
void BM_HeaderListAnswer(benchmark::State& state) {
    // The library may call this function several times, for each pair of arguments and to settle
    // the number of passes. The statics let the first call build the shop and the later ones reuse
    // it.
    static vtq::bench::DataFolder* folder = nullptr;
    static std::unique_ptr<vtq::db::Connection> conn;
    if (!folder) {
        folder = new vtq::bench::DataFolder("vtq-ref-bench");
        vtq::LocalServerOptions options;
        options.settings.listen_port = 0;
        const auto app = vtq::AppHandle::with_data_dir(folder->path());
        // The server is started and dropped at once: it is needed only to create the database that
        // fill_shop() then fills.
        vtq::LocalServer::start(app, options).reset();
        fill_shop(vtq::db::db_file_path(app));
        conn = std::move(*vtq::db::Connection::open(vtq::db::db_file_path(app).string(), {}));
    }
    const bool straight = state.range(0) == 1;
    vtq::dtos::QueryParams_TickEntete filter;
    // Only the value 1 sets a filter. The 2000 of the other runs is no limit; it names the number
    // of headers that an unfiltered list returns.
    if (state.range(1) == 1) {
        filter.DO_PIECE_INTERNAL = vtq::dtos::FilterDto{"P100", vtq::dtos::FilterOperator::eq};
    }
    // Built once outside the loop, so both ways run the same statement and the time covers reading
    // and writing the answer.
    const auto statement = vtq::dao::ticket_entete_list_statement(filter);
    static const vtq::entity::AnswerShape shape =
        vtq::entity::wire_answer_shape(tables::vtq_tickentete);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string body;
        if (straight) {
            // Rows go into the text without records in between; the other branch builds records,
            // then a value tree, then the text. Both end with a whole JSON body, which makes the
            // times comparable.
            body = std::move(*vtq::dao::write_list(*conn, statement, shape));
        } else {
            auto list = vtq::dao::list_ticket_entetes(*conn, statement);
            body = vtq::json::to_json_text(vtq::dtos::list_to_value(*list));
        }
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    // The size in the label lets the two ways be checked against each other for the same number of
    // headers.
    state.SetLabel(std::string(straight ? "straight from the rows" : "records and value tree") +
                   ", " + std::to_string(bytes) + " bytes");
}

}  // namespace

// Four runs: the first argument picks the way (0 through the value tree, 1 straight), the second
// the number of headers.
BENCHMARK(BM_HeaderListAnswer)->ArgsProduct({{0, 1}, {1, 2000}})->Unit(benchmark::kMicrosecond);
// Exactly one pass: the indexes are dropped before the loop, so a second pass would find them in
// place and its figures without indexes would be wrong.
BENCHMARK(BM_ReferenceListsBesideTheirSql)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
