// A cash desk's long day against build/vtq-local-api: the page's three sync-up timers (8 s, 9 s,
// 50 s) beside four cash desks selling (session opening, new ticket with its piece number, lines,
// the whole ticket saved with its payment, duplicates, the session's lists), each on its own
// keep-alive connection as the page has, for VTQ_SOAK_SECONDS (default 60). Fails on any request
// not answered with success (2xx), and on resident memory or open descriptors of the back end
// growing after the warm-up (the first third) beyond the tolerances below (memory in the plain
// build only). Prints both over time
// and the latency percentiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "../reliability/local_api_process.hpp"
#include "../test_support.hpp"
#include "../ticket/ticket_records.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using namespace vtq;
namespace t = vtq::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Growth allowed after the warm-up: the database's page cache and the allocator's arenas settle
// during the warm-up; what grows past them is a leak.
constexpr long kRssToleranceKb = 8 * 1024;
// Added to the count at the warm-up sample: with 14 descriptors there, a later sample of 16 passes
// and 17 fails.
constexpr int kFdTolerance = 2;
// The set-up makes one device record per desk, and desk_flow derives the same names from the
// desk's index, so both must count alike.
constexpr int kDesks = 4;

// Text that is not a number reads as 0 through atoi, so it falls back to 60 just as zero or a
// negative value does.
int soak_seconds() {
    if (const char* v = std::getenv("VTQ_SOAK_SECONDS"); v && std::atoi(v) > 0) return std::atoi(v);
    return 60;
}

// Shared by the desks, the timers and the set-up. The counters are atomic so that the sampling
// loop can print them while requests run; the latencies need the mutex.
struct Stats {
    std::mutex mutex;
    std::vector<double> latencies_us;
    std::atomic<long> requests{0};
    std::atomic<long> failures{0};
};

// One keep-alive connection of the page (a flow or a timer), every answer checked.
class PageClient {
  public:
    // The Stats object is held by reference and written to in the destructor, so it must outlive
    // the client.
    PageClient(std::uint16_t port, Stats& stats, std::string who)
        : port_(port),
          conn_(std::make_unique<t::HttpConnection>(port)),
          stats_(stats),
          who_(std::move(who)) {
        // Room for 65,536 latencies up front. A desk pauses 200 ms per ticket of about 50
        // requests, so it stays near 15,000 requests at most in the default minute and the vector
        // does not regrow between timings.
        latencies_.reserve(1 << 16);
    }
    // Latencies gather in the client without a lock and reach the shared vector here, so the
    // percentiles are complete only once the clients are destroyed.
    ~PageClient() {
        std::lock_guard lock(stats_.mutex);
        stats_.latencies_us.insert(stats_.latencies_us.end(), latencies_.begin(), latencies_.end());
    }
    std::string post(const std::string& path, const std::string& body) {
        return call("POST", path, body);
    }
    std::string get(const std::string& path) { return call("GET", path, {}); }

  private:
    std::string call(std::string_view method, const std::string& path, std::string_view body) {
        // Both headers go with GET and POST alike; the content type is added just for POST, the
        // method that carries a body here.
        std::vector<std::pair<std::string, std::string>> headers = {
            {"X-VTQ-Local-Token", t::kLocalToken}, {"Origin", "vtq://localhost"}};
        if (method == "POST") headers.emplace_back("Content-Type", "application/json");
        // The clock runs around the request alone, not around building the headers or parsing the
        // answer. Failed requests are timed too.
        auto start = Clock::now();
        auto r = conn_->request(method, path, headers, body);
        latencies_.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ++stats_.requests;
        // 200 and 204 pass, while 304, 404 and the 0 of a lost connection count as failures.
        if (r.status < 200 || r.status > 299) {
            // Every failure is counted, but only the first 20 over all clients are written out, so
            // a back end that is down does not flood the log.
            if (stats_.failures++ < 20)
                ADD_FAILURE() << who_ << ": " << method << " " << path << " answered " << r.status
                              << " " << r.body.substr(0, 300);
            // A lost connection is counted, and the page's next request opens a new one.
            if (r.status == 0) conn_ = std::make_unique<t::HttpConnection>(port_);
        }
        // The body is a member of a local, which a plain return would copy; the move avoids that.
        return std::move(r.body);
    }

    std::uint16_t port_;
    // Held by pointer so that a lost connection can be replaced in place.
    std::unique_ptr<t::HttpConnection> conn_;
    Stats& stats_;
    std::string who_;
    std::vector<double> latencies_;
};

// ADD_FAILURE is not fatal: the test is marked failed, but the caller goes on with whatever value
// was read.
json::Value parse(std::string_view text) {
    json::JsonReader r(text);
    json::Value v;
    if (!json::read_value(r, v)) ADD_FAILURE() << "not JSON: " << text.substr(0, 200);
    return v;
}

// Takes the result of find as it comes: a missing key, a null pointer, becomes the empty string.
std::string str(const json::Value* v) { return v ? std::string(v->as_string()) : std::string(); }

// Every distinct text value of `key` in a JSON text (ticket answers name their piece in each row).
std::set<std::string> distinct_values_of(const std::string& text, const std::string& key) {
    // Several rows of one ticket repeat its piece, so the set leaves one update per ticket instead
    // of one per row.
    const std::vector<std::string> all = t::values_of(text, key);
    return {all.begin(), all.end()};
}

// Adds a one-row page to the given fields. The comma depends on there being fields: an empty
// argument gives {"PAGINATED":true,...} and not a leading comma, which would not be JSON.
std::string one_row(std::string fields) {
    return "{" + fields + (fields.empty() ? "" : ",") +
           R"("PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})";
}
// Adds the quotes without escaping, so it fits values free of quotes and backslashes.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// What the flows made, for the timers to mark as sent (the page keeps its records the same way).
struct Ledger {
    // Guards both maps: the desks insert while the timers look up. It is held for the map access
    // alone and not across a request, so a slow answer does not stall the other threads.
    std::mutex mutex;
    std::map<std::string, dtos::VtqTickItemEnteteDto> headers;
    std::map<std::string, dtos::VtqTickItemDuplicataDto> duplicates;
};

// Filled before the threads start and only read afterwards, so the desks share it without a lock.
// An article and its family stand at the same index in the two vectors.
struct ShopData {
    std::vector<std::string> articles;  // AR_REF
    std::vector<std::string> families;  // FA_CODEFAMILLE of each article
    std::vector<std::string> customers;
};

std::string text_of(const dtos::VtqTickItemEnteteDto& h) {
    return json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(h));
}

// One cash desk selling all day.
void desk_flow(std::uint16_t port, Stats& stats, Ledger& ledger, const ShopData& shop, int desk,
               Clock::time_point end) {
    // Made inside the thread, so the connection belongs to it alone and its latencies are handed
    // over when the flow returns.
    PageClient page(port, stats, "desk " + std::to_string(desk));
    const std::string caisse = "C0" + std::to_string(desk + 1);
    const std::string caissegid = "soak-desk-" + std::to_string(desk + 1);
    // One current-piece record per desk, kept over the whole run and moved on to each new ticket.
    const std::string piece_pk = "soak-piece-" + std::to_string(desk + 1);
    const std::string site = R"("MD_SITEGID":"SITE1","MD_CAISSE":")" + caisse + "\"";
    std::string session;
    // The time is checked between tickets only, so a ticket begun before the end is finished. An
    // ordinary one takes 49 requests, 33 of them for its three articles; a duplicate adds 3 and a
    // session opening 4.
    for (int n = 0; Clock::now() < end; ++n) {
        // Ten tickets to a session: on the first desk n = 0 to 9 sell under SOAK-C01-0, and n = 20
        // opens SOAK-C01-2.
        if (n % 10 == 0) {
            // Opening a session: the device record takes the new session and its float.
            session = "SOAK-" + caisse + "-" + std::to_string(n / 10);
            auto device = parse(page.get("/api/cashdesk/pdevice/find/" + caissegid));
            // Asks with the session the device still holds, so this must come before the new one
            // is put into the record below.
            page.post("/api/cashdesk/pdevice/get",
                      one_row("\"CAISSEGID\":" + q(caissegid) +
                              ",\"CAISSE_SESSION\":" + q(str(device.find("CAISSE_SESSION")))));
            // The record read above is sent back whole with these fields set, so its other fields
            // go back with the values they came with.
            device.insert("CAISSE_SESSION", json::Value::string(session));
            device.insert("CAISSE_SESSION_ETAT", json::Value::from_u64(1));
            device.insert("CAISSE_SESSION_OUVERTURE_FOND_CAISSE", json::Value::from_u64(100));
            device.insert("LASTSEQ_TICKET", json::Value::from_u64(static_cast<unsigned>(n)));
            const json::Value* id = device.find("ID");
            page.post("/api/cashdesk/pdevice/update/" + std::to_string(id ? id->as_i64() : 0),
                      json::to_json_text(device));
            page.post("/api/cashdesk/tickcurrentpieces/get", one_row(site));
        }
        // A new ticket.
        const std::string piece = caisse + "-" + std::to_string(100000 + n);
        // The desks walk through the same customers in the same order, so several of them ask for
        // one customer at about the same time.
        const std::string customer = shop.customers[n % shop.customers.size()];
        const std::string context =
            site + R"(,"MD_CAISSE_SESSION":")" + session + R"(","MD_CAISSIERGID":"K1")";
        page.post("/api/cashdesk/tickets-entetes/get", "{" + context + R"(,"ZTICKET_STATUS":[0]})");
        page.post("/api/cashdesk/tickets-entetes/get",
                  "{" + context + R"(,"DO_SOLDETTC":0,"ZTICKET_STATUS":[1]})");
        page.post("/api/cashdesk/datas/fclients/get", one_row("\"CT_NUM\":" + q(customer)));
        page.post("/api/cashdesk/datas/fdepot/get", one_row(R"("DE_NO":1)"));
        page.post("/api/cashdesk/datas/psouchevente/get", one_row(R"("DO_SOUCHE":1)"));
        auto current = parse(page.post("/api/cashdesk/tickcurrentpieces/get", one_row(site)));
        // Left without its closing brace: the create branch closes it as it is, the update branch
        // first adds the record's ID.
        const std::string moved = "{" + site + R"(,"PK_ID":")" + piece_pk +
                                  R"(","MD_SITE":"Magasin","MD_CAISSE_SESSION":")" + session +
                                  R"(","DC_PIECE":")" + piece + "\"";
        // No row yet means that the desk has no current piece and must create it; otherwise the
        // row found is updated under its own ID.
        if (current.size() == 0) {
            page.get("/api/cashdesk/pdevice/find/" + caissegid);
            page.post("/api/cashdesk/tickcurrentpieces/create", moved + "}");
        } else {
            const json::Value* id = current.items()[0].find("ID");
            page.post("/api/cashdesk/tickcurrentpieces/update/" + piece_pk,
                      moved + ",\"ID\":" + std::to_string(id ? id->as_i64() : 0) + "}");
        }
        page.get("/api/cashdesk/pdevice/find/" + caissegid);
        page.post("/api/cashdesk/datas/pdossier/get", one_row(""));
        page.post("/api/cashdesk/tickets-entetes/get",
                  R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":")" + piece + "\"}}");
        auto header = t::header(piece, "2026-12-15 10:00:00", session);
        // The desk and customer are set before the create, and the ticket built below copies this
        // header, so the final save carries them too.
        header.MD_CAISSE = caisse;
        header.DO_TIERS = customer;
        page.post("/api/cashdesk/tickets/create", text_of(header));
        {
            // Entered only after the create was answered. A timer may see the piece in the back
            // end a moment earlier; it then finds no entry and passes over it.
            std::lock_guard lock(ledger.mutex);
            ledger.headers[piece] = header;
        }

        // Three articles rung up, each with the look-ups of its price.
        dtos::VtqTickItemDto ticket{header, {}, {}};
        for (int k = 0; k < 3; ++k) {
            // Spreads the look-ups over the shop. With 60 articles, desk 0 takes 0, 13 and 26 for
            // its first ticket, and desk 2 takes 9, 22 and 35 for its second, so desks and tickets
            // ask for different rows.
            std::size_t a =
                (static_cast<std::size_t>(n) * 7 + k * 13 + desk) % shop.articles.size();
            const std::string& ar = shop.articles[a];
            // The same article is looked up three ways: as a pattern inside %, as a search text
            // with pages of 150, and by its exact reference.
            page.post("/api/cashdesk/datas/farticles/get",
                      "{\"SEARCH\":" + q("%" + ar + "%") + "}");
            page.post(
                "/api/cashdesk/datas/farticles/get",
                "{\"SEARCH\":" + q(ar) + R"(,"PAGINATED":true,"PAGESIZE":150,"PAGENUMBER":1})");
            page.post("/api/cashdesk/datas/farticles/get", one_row("\"AR_REF\":" + q(ar)));
            // Six price lists, each asked for this article alone, without paging.
            for (const char* list : {"fartclients", "fartcomptas", "ftarifgam", "ftarifqte",
                                     "fconditions", "ftarifcond"}) {
                page.post(std::string("/api/cashdesk/datas/") + list + "/get",
                          "{\"AR_REF\":" + q(ar) + "}");
            }
            // Uses the index of the article, which is why the two vectors must be filled in step.
            page.post("/api/cashdesk/datas/ffamcompta/get",
                      "{\"FA_CODEFAMILLE\":" + q(shop.families[a]) + "}");
            page.post(
                "/api/cashdesk/tickets-lignes/get",
                "{\"AR_REF\":" + q(ar) + R"(,"DE_NO":1,"MD_CAISSE_SESSION":")" + session + "\"}");
            auto line = t::line(piece, ar, k + 1);
            // The line takes the running session, which changes every ten tickets.
            line.MD_CAISSE_SESSION = session;
            ticket.LIGNES.push_back(line);
        }
        // Saved whole with its payment, closed.
        auto pay = t::payment(piece, piece + "-P1", 15.9, "2026-12-15 10:05:00");
        pay.MD_CAISSE = caisse;
        pay.MD_CAISSE_SESSION = session;
        ticket.REGLEMENTS.push_back(pay);
        // Set on the ticket's own copy of the header. The line count must match the three passes
        // of the loop above.
        ticket.ENTETE.ZTICKET_STATUS = 2;
        ticket.ENTETE.DO_NB_LIGNES = 3;
        page.post("/api/cashdesk/tickets/update/" + piece,
                  json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket)));
        {
            std::lock_guard lock(ledger.mutex);
            // Replaces the entry made at the create, so that a timer's later update sends the
            // closed state and the line count instead of the header as it was first created.
            ledger.headers[piece] = ticket.ENTETE;
        }
        // Tickets 0, 3, 6 and so on, which gives the 8 s timer duplicates to send beside the
        // tickets.
        if (n % 3 == 0) {
            // A duplicate of the ticket.
            page.post("/api/cashdesk/duplicatas/get", one_row(site));
            page.get("/api/cashdesk/pdevice/find/" + caissegid);
            auto dup = t::duplicata("D" + piece, "2026-12-15 10:06:00");
            dup.MD_CAISSE = caisse;
            dup.MD_CAISSE_SESSION = session;
            dup.DO_PIECE_INTERNAL = piece;
            dup.ZSYNCUP_FLAG = 0;
            page.post("/api/cashdesk/duplicatas/create",
                      json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(dup)));
            std::lock_guard lock(ledger.mutex);
            // Keyed by the duplicate's own number, not the ticket's, since that is the value the 8
            // s timer reads from the back end's answer.
            ledger.duplicates[*dup.DUP_PIECE_INTERNAL] = dup;
        }
        // The session's lists: last ticket, the session's tickets and payments.
        page.post(
            "/api/cashdesk/tickets-entetes/get",
            one_row(R"("MD_CAISSE_SESSION":")" + session +
                    R"(","ZTICKET_STATUS":[0],"SORT_COLUMN":"DO_DATE","SORT_DIRECTION":"DESC")"));
        page.post("/api/cashdesk/tickets-entetes/get",
                  R"({"MD_CAISSE_SESSION":")" + session +
                      R"(","SORT_COLUMN":"MD_DATE_CREATION","SORT_DIRECTION":"DESC"})");
        page.post("/api/cashdesk/tickets-reglements/get",
                  R"({"MD_CAISSE_SESSION":")" + session + "\"}");
        page.get("/api/cashdesk/tickets/find/" + piece);
        // Holds a desk below five tickets a second, however fast the back end answers.
        std::this_thread::sleep_for(200ms);  // the next customer
    }
}

// Runs `pass` every `period` until `end`.
void every(Clock::duration period, Clock::time_point end, const std::function<void(int)>& pass) {
    // The first pass comes one period after the start. Each due time is counted from the one
    // before and not from now, so a pass that overruns is followed at once by the next and the
    // rhythm does not drift. A pass due at the end or later is not begun, but one under way is
    // finished.
    auto next = Clock::now() + period;
    for (int i = 0; next < end; ++i, next += period) {
        std::this_thread::sleep_until(next);
        pass(i);
    }
}

struct Sample {
    double at_s;
    long rss_kb;
    int fds;
};

// Reads the back end's figures from /proc, so it is the server's memory that is measured and not
// this test's own growing vectors. A status file that cannot be opened leaves the memory at 0.
Sample sample(pid_t pid, Clock::time_point start) {
    Sample s{std::chrono::duration<double>(Clock::now() - start).count(), 0, 0};
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The name and its colon are six characters; atol skips the blanks after them and stops
        // before the unit, so "VmRSS:   20480 kB" gives 20480.
        if (line.starts_with("VmRSS:")) s.rss_kb = std::atol(line.c_str() + 6);
    }
    // Descriptors come and go while the directory is read. With an error code the walk ends on a
    // failure instead of throwing out of the test.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++s.fds;
    }
    return s;
}

// Takes the value at rank p * (size - 1), rounded down: for ten values p = 0.50 gives index 4, the
// fifth smallest, and p = 1.0 gives the largest. It partly reorders the vector, which does no harm
// to later calls because nth_element accepts any order.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at];
}

}  // namespace

TEST(Soak, ALongDayOfSellingAndSyncTimersFailsNothingAndStaysFlat) {
    const int seconds = soak_seconds();
    // Declared before the process, so it is destroyed after it and the back end does not lose its
    // directory while it is still there.
    t::TempDir dir;
    t::LocalApiProcess api(dir.path());
    auto port = api.wait_started();
    ASSERT_TRUE(port) << api.output();
    Stats stats;

    // The shop: the demo data set through the sync-down, then four cash desks' device records.
    ShopData shop;
    {
        const std::string text =
            t::read_file(std::string(VTQ_SOURCE_DIR) + "ui/demo/demo-shop.json");
        auto data = parse(text);
        for (const auto& a : data.find("ARTICLES")->items()) {
            // At most 60 articles and, below, 20 customers: enough variety for the desks without
            // walking the whole data set.
            if (shop.articles.size() == 60) break;
            shop.articles.push_back(str(a.find("AR_REF")));
            shop.families.push_back(str(a.find("FA_CODEFAMILLE")));
        }
        for (const auto& c : data.find("CLIENTS")->items()) {
            if (shop.customers.size() < 20) shop.customers.push_back(str(c.find("CT_NUM")));
        }
        json::Value devices = json::Value::array();
        for (int d = 0; d < kDesks; ++d) {
            // A copy of the first demo device serves as the pattern, so each desk's record has the
            // full set of fields and differs in its two names.
            json::Value device = data.find("DEVICES")->items()[0];
            // Must match the name desk_flow builds from its index, since each desk finds its
            // device by it.
            device.insert("CAISSEGID", json::Value::string("soak-desk-" + std::to_string(d + 1)));
            device.insert("CAISSE", json::Value::string("C0" + std::to_string(d + 1)));
            devices.push_back(std::move(device));
        }
        // Its requests count in the totals and percentiles like the others; the block's end hands
        // over its latencies before the flows start.
        PageClient setup(*port, stats, "set-up");
        setup.post("/api/cashdesk/sync-down", text);
        setup.post("/api/cashdesk/pdevice/get", "{}");
        setup.post("/api/cashdesk/pdevice/delete_all", "{}");
        // Sent after the delete, so that the desks' records are not among those removed.
        setup.post("/api/cashdesk/pdevice/sync", json::to_json_text(devices));
    }
    // A failed set-up ends the test here, before any thread starts, instead of showing up as a
    // stream of failures from the desks.
    ASSERT_EQ(stats.failures.load(), 0);
    // desk_flow takes the article's index modulo this size, which must not be zero.
    ASSERT_FALSE(shop.articles.empty());

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    Ledger ledger;
    std::vector<std::thread> threads;
    // The desk number is captured by value because the loop variable changes while the threads
    // start. The rest is captured by reference and stays alive until the joins below.
    for (int d = 0; d < kDesks; ++d)
        threads.emplace_back([&, d] { desk_flow(*port, stats, ledger, shop, d, end); });

    // Marks the pieces in the ledger and posts the changed headers, for all three timers. The
    // agent's marks and the tenant's are separate fields, so one timer does not overwrite the
    // other's state.
    auto mark_sent = [&](PageClient& page, const std::set<std::string>& pieces, bool agent,
                         const std::string& feed) {
        for (const auto& piece : pieces) {
            dtos::VtqTickItemEnteteDto h;
            {
                std::lock_guard lock(ledger.mutex);
                auto it = ledger.headers.find(piece);
                // The desk has not entered the piece yet. It stays unmarked, so a later pass can
                // pick it up.
                if (it == ledger.headers.end()) continue;
                if (agent) {
                    it->second.ZSYNCAGENTUP_FLAG = 1;
                    it->second.ZSYNCAGENTUP_STATUS = "sent";
                    it->second.ZSYNCAGENTUP_FEEDID = feed;
                } else {
                    it->second.ZSYNCUP_FLAG = 1;
                    // The prefix chooses the state: "feed-3" marks the ticket as sent under that
                    // feed, "done-feed-3" marks it completed.
                    it->second.ZSYNCUP_STATUS = feed.starts_with("done") ? "completed" : "sent";
                    it->second.ZSYNCUP_ERROR_MESSAGE = "";
                    it->second.ZSYNCUP_DATETIME = "2026-12-15T10:10:00.000Z";
                    // A completed header keeps the feed it was sent under instead of taking the
                    // "done-" name.
                    if (!feed.starts_with("done")) it->second.ZSYNCUP_FEEDID = feed;
                }
                // Copied under the lock and posted after it is released, so the desks can go on
                // entering tickets during the request.
                h = it->second;
            }
            page.post("/api/cashdesk/tickets-entetes/update/" + piece, text_of(h));
        }
    };
    // Every 8 s: tickets not sent yet, then duplicates not sent yet.
    threads.emplace_back([&] {
        PageClient page(*port, stats, "8 s timer");
        every(8s, end, [&](int i) {
            // One feed per pass, shared by its tickets and duplicates. The default 60 s has seven
            // passes, due at about 8 to 56 s, which gives feed-0 to feed-6.
            const std::string feed = "feed-" + std::to_string(i);
            mark_sent(
                page,
                distinct_values_of(page.post("/api/cashdesk/tickets/get", R"({"ZSYNCUP_FLAG":0})"),
                                   "DO_PIECE_INTERNAL"),
                false, feed);
            auto dups = distinct_values_of(
                page.post(
                    "/api/cashdesk/duplicatas/get",
                    R"({"ZSYNCUP_FLAG":0,"SORT_COLUMN":"DUP_DATE_UTC","SORT_DIRECTION":"ASC"})"),
                "DUP_PIECE_INTERNAL");
            for (const auto& d : dups) {
                page.post(
                    "/api/cashdesk/duplicatas/get",
                    one_row(R"("DUP_PIECE_INTERNAL":{"operator":"eq","value":")" + d + "\"}"));
                dtos::VtqTickItemDuplicataDto dup;
                {
                    std::lock_guard lock(ledger.mutex);
                    auto it = ledger.duplicates.find(d);
                    // Same case as for the tickets: created in the back end but not yet in the
                    // ledger.
                    if (it == ledger.duplicates.end()) continue;
                    dup = it->second;
                }
                dup.ZSYNCUP_FLAG = 1;
                dup.ZSYNCUP_STATUS = "sent";
                dup.ZSYNCUP_DATETIME = "2026-12-15T10:10:00.000Z";
                dup.ZSYNCUP_FEEDID = feed;
                page.post("/api/cashdesk/duplicatas/update/" + d,
                          json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(dup)));
            }
        });
    });
    // Every 9 s: tickets not sent to the companion agent yet.
    threads.emplace_back([&] {
        PageClient page(*port, stats, "9 s timer");
        every(9s, end, [&](int i) {
            mark_sent(page,
                      distinct_values_of(
                          page.post("/api/cashdesk/tickets/get", R"({"ZSYNCAGENTUP_FLAG":0})"),
                          "DO_PIECE_INTERNAL"),
                      true, "agent-feed-" + std::to_string(i));
        });
    });
    // Every 50 s: the feeds still in progress, each feed's headers marked as the tenant reports.
    threads.emplace_back([&] {
        PageClient page(*port, stats, "50 s timer");
        // The default 60 s has one such pass, and a run of 50 s or less has none.
        every(50s, end, [&](int) {
            auto feeds = distinct_values_of(
                page.post("/api/cashdesk/tickets-entetes/get",
                          R"({"ZSYNCUP_FLAG":1,"ZSYNCUP_STATUS":["sent","in_progress"]})"),
                "ZSYNCUP_FEEDID");
            // Once completed, a header no longer matches the status list asked for above, so
            // finished feeds drop out of later passes.
            for (const auto& feed : feeds) {
                mark_sent(page,
                          distinct_values_of(
                              page.post("/api/cashdesk/tickets-entetes/get",
                                        R"({"ZSYNCUP_FLAG":1,"ZSYNCUP_FEEDID":")" + feed + "\"}"),
                              "DO_PIECE_INTERNAL"),
                          false, "done-" + feed);
            }
        });
    });

    // Memory and descriptors of the back end, every 5 s.
    std::vector<Sample> samples;
    samples.push_back(sample(api.pid(), start));
    while (Clock::now() < end) {
        // The last sleep is cut to the time left, so sampling ends with the run and not up to 5 s
        // after it.
        std::this_thread::sleep_for(std::min<Clock::duration>(5s, end - Clock::now()));
        samples.push_back(sample(api.pid(), start));
        std::printf("soak %6.1f s: %ld requests, RSS %ld kB, %d descriptors\n", samples.back().at_s,
                    stats.requests.load(), samples.back().rss_kb, samples.back().fds);
        // Shows the line at once even when the output goes to a pipe, so a long run can be
        // followed.
        std::fflush(stdout);
    }
    // Passes and tickets under way finish first. After this the clients are gone, their latencies
    // are merged, and the ledger can be read without its lock.
    for (auto& th : threads) th.join();
    samples.push_back(sample(api.pid(), start));

    // The warm-up is the first third; after it, nothing may grow beyond the tolerances.
    const double warm = seconds / 3.0;
    // The reference is the first sample at or past a third of the run: for 60 s that is the one at
    // about 20 s, after those near 0, 5, 10 and 15 s.
    auto at_warm = std::find_if(samples.begin(), samples.end(),
                                [&](const Sample& s) { return s.at_s >= warm; });
    ASSERT_NE(at_warm, samples.end());
    long rss_max = 0;
    int fds_max = 0;
    // Compares the highest later sample and not the last one, so growth that was given back before
    // the end counts too.
    for (auto it = at_warm; it != samples.end(); ++it) {
        rss_max = std::max(rss_max, it->rss_kb);
        fds_max = std::max(fds_max, it->fds);
    }
    std::vector<double> lat;
    {
        std::lock_guard lock(stats.mutex);
        lat = stats.latencies_us;
    }
    const double p50 = percentile(lat, 0.50), p90 = percentile(lat, 0.90),
                 p99 = percentile(lat, 0.99), pmax = percentile(lat, 1.0);
    std::printf(
        "soak: %d s, %ld requests (%zu tickets), %ld failed; RSS %ld kB at warm-up (%.0f s), "
        "%ld kB at the end, %ld kB at most after warm-up; descriptors %d at warm-up, %d at the "
        "end, %d at most; latency p50 %.0f us, p90 %.0f us, p99 %.0f us, max %.0f us\n",
        seconds, stats.requests.load(), ledger.headers.size(), stats.failures.load(),
        at_warm->rss_kb, at_warm->at_s, samples.back().rss_kb, rss_max, at_warm->fds,
        samples.back().fds, fds_max, p50, p90, p99, pmax);
    EXPECT_EQ(stats.failures.load(), 0);
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer resident memory is mostly the sanitizer's (a red zone around every
    // block, their shadow, freed blocks held back) and grows with use by design: the plain build's
    // run (`make soak`) tells a leak.
    EXPECT_LE(rss_max, at_warm->rss_kb + kRssToleranceKb) << "resident memory grew";
#endif
    EXPECT_LE(fds_max, at_warm->fds + kFdTolerance) << "descriptors grew";
    // A back end that died would also show falling memory and descriptors, which the limits above
    // accept; this check does not.
    EXPECT_TRUE(api.running()) << api.output();
}
