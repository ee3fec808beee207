// A full disk under build/vtq-local-api, made by the write-budget shim preloaded into it (writes
// under the data folder fail with ENOSPC once a byte budget is spent). Ticket saves and sync-downs
// while the disk fills at several points: each request gets an answer, nothing answered is lost,
// nothing is half-written, and once space is back the next request succeeds without a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "../test_support.hpp"
#include "../ticket/ticket_json.hpp"
#include "../ticket/ticket_records.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "local_api_process.hpp"
#include "syncdown_sets.hpp"
#include "ticket_rows.hpp"

using namespace vtq;
namespace t = vtq::test;

namespace {

constexpr int kLines = 12;

std::string ticket_json(const std::string& piece) {
    dtos::VtqTickItemDto ticket{t::header(piece), {}, {t::payment(piece, piece + "-P", 9)}};
    for (int i = 0; i < kLines; ++i)
        ticket.LIGNES.push_back(t::line(piece, "A" + std::to_string(i)));
    return t::ticket_json(ticket);
}

void set_budget(const std::filesystem::path& file, long long bytes) {
    std::ofstream(file) << bytes;
}

long long budget_left(const std::filesystem::path& file) {
    long long left = 0;
    std::ifstream(file) >> left;
    return left;
}

// The back end on a data folder of its own whose writes spend the budget written in `budget`
// (no file: no limit).
class DiskFull : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(api.wait_started()) << api.output(); }

    static std::filesystem::path made(const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        return p;
    }

    t::TempDir dir;
    const std::filesystem::path budget = dir.path() / "budget";
    const std::filesystem::path folder = made(t::data_folder(dir.path()));
    t::LocalApiProcess api{dir.path(), t::write_budget_env(folder, budget)};
};

using DiskFullDuringTicketSaves = DiskFull;

// Two generations of the reference tables, each a whole sync-down body.
class DiskFullDuringSyncDown : public DiskFull {
  protected:
    static constexpr const char* kRoute = "/api/cashdesk/sync-down";
    const t::Generation gens[2] = {{1, 400}, {2, 300}};
    const std::string bodies[2] = {t::generation_body(gens[0]), t::generation_body(gens[1])};
};

}  // namespace

TEST_F(DiskFullDuringTicketSaves, RequestsAreAnsweredNothingIsLostAndFreedSpaceServesAgain) {
    std::map<std::string, int> acked;  // piece -> 1 header created, 2 whole ticket saved
    std::map<int, int> statuses;
    int n = 0;
    auto save = [&](bool must_succeed) {
        std::string piece = "F-" + std::to_string(n++);
        auto c =
            api.request("POST", "/api/cashdesk/tickets/create", t::header_json(t::header(piece)));
        ++statuses[c.status];
        EXPECT_NE(c.status, 0) << "no answer for " << piece;
        if (must_succeed) {
            EXPECT_EQ(c.status, 200) << c.body.substr(0, 300);
        }
        if (c.status != 200) return;
        acked[piece] = 1;
        auto u = api.request("POST", "/api/cashdesk/tickets/update/" + piece, ticket_json(piece));
        ++statuses[u.status];
        EXPECT_NE(u.status, 0) << "no answer for " << piece;
        if (must_succeed) {
            EXPECT_EQ(u.status, 200) << u.body.substr(0, 300);
        }
        if (u.status == 200) acked[piece] = 2;
    };

    for (int i = 0; i < 3; ++i) save(true);
    // The disk fills at once, after a few hundred bytes, in the middle of a save, later on.
    int cases = 0;
    for (long long bytes : {0LL, 300LL, 5000LL, 20000LL, 60000LL}) {
        SCOPED_TRACE("budget " + std::to_string(bytes));
        set_budget(budget, bytes);
        for (int i = 0; i < 6; ++i) save(false);
        EXPECT_TRUE(api.running());
        EXPECT_EQ(api.request("GET", "/api/app/get-version").status, 200);
        std::filesystem::remove(budget);  // space is back
        save(true);
        save(true);
        ++cases;
    }
    EXPECT_GT(statuses[400] + statuses[500], 0) << "the disk never filled";
    api.kill();

    t::DbFile db(folder / "db.sqlite");
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    for (const auto& [piece, stage] : acked) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(t::rows_of_piece(db, "VTQ_TICKENTETE", piece), "1");
        if (stage == 2) {
            EXPECT_EQ(t::rows_of_piece(db, "VTQ_TICKLIGNE", piece), std::to_string(kLines));
        }
    }
    for (const auto& r : t::headers_with_row_counts(db)) {
        auto counts = r.substr(r.find('|') + 1);
        EXPECT_TRUE(counts == "0|0" || counts == std::to_string(kLines) + "|1") << r;
    }
    std::printf("disk full during ticket saves: %d fill points; answers:", cases);
    for (const auto& [status, count] : statuses) std::printf(" %d x%d", status, count);
    std::printf("\n");
}

TEST_F(DiskFullDuringSyncDown, EachRunIsAnsweredTablesStayWholeAndFreedSpaceServesAgain) {
    // Tickets stored before the disk fills, which no sync-down may touch.
    for (const char* piece : {"SD-1", "SD-2"}) {
        const std::string header = t::header_json(t::header(piece));
        ASSERT_EQ(api.request("POST", "/api/cashdesk/tickets/create", header).status, 200);
    }
    ASSERT_EQ(api.request("POST", kRoute, bodies[0]).status, 201);
    // What one whole run writes, measured by the shim, sets the fill points.
    constexpr long long kPlenty = 1'000'000'000'000LL;
    set_budget(budget, kPlenty);
    ASSERT_EQ(api.request("POST", kRoute, bodies[1]).status, 201);
    const long long run_bytes = kPlenty - budget_left(budget);
    std::filesystem::remove(budget);
    ASSERT_GT(run_bytes, 0);
    int current = 1;

    std::map<int, int> statuses;
    std::string replaced;  // how many tables each full-disk run replaced
    int cases = 0;
    // The body goes to the data folder first, as it arrives (the first two points fill the disk
    // there); the others fall in the database's own writing after it.
    const long long db_bytes = run_bytes - static_cast<long long>(bodies[1].size());
    ASSERT_GT(db_bytes, 0);
    const std::pair<long long, bool> points[] = {
        {0, false},           {4096, false},           {db_bytes / 8, true},
        {db_bytes / 3, true}, {db_bytes * 2 / 3, true}, {db_bytes * 19 / 20, true}};
    for (const auto& [share, after_body] : points) {
        const int next = 1 - current;
        const long long bytes =
            share + (after_body ? static_cast<long long>(bodies[next].size()) : 0);
        SCOPED_TRACE("budget " + std::to_string(bytes));
        set_budget(budget, bytes);
        auto r = api.request("POST", kRoute, bodies[next]);
        ++statuses[r.status];
        EXPECT_TRUE(r.status == 400 || r.status == 201) << r.status << " " << r.body.substr(0, 300);
        if (r.status == 400) {
            EXPECT_NE(r.body.find("database or disk is full"), std::string::npos) << r.body;
        }
        EXPECT_TRUE(api.running());
        EXPECT_EQ(api.request("GET", "/api/app/get-version").status, 200);
        {
            // The steps before the failing one replaced their tables, the others kept theirs;
            // no table is empty or mixed.
            t::DbFile db(folder / "db.sqlite");
            EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
            const auto held = t::generation_of_tables(db, gens[current], gens[next]);
            EXPECT_TRUE(std::is_sorted(held.rbegin(), held.rend()) && held.back() != -1)
                << t::describe(db);
            if (r.status == 201) {
                EXPECT_EQ(held.front(), 1) << t::describe(db);
                EXPECT_EQ(held.back(), 1) << t::describe(db);
            }
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM VTQ_TICKENTETE"), "2");
            replaced += " " + std::to_string(std::count(held.begin(), held.end(), 1));
        }
        // Space is back: the next run replaces everything, without a restart.
        std::filesystem::remove(budget);
        auto again = api.request("POST", kRoute, bodies[current]);
        EXPECT_EQ(again.status, 201) << again.body.substr(0, 300);
        {
            t::DbFile db(folder / "db.sqlite");
            const auto held = t::generation_of_tables(db, gens[next], gens[current]);
            EXPECT_EQ(std::count(held.begin(), held.end(), 1), static_cast<long>(held.size()))
                << t::describe(db);
        }
        ++cases;
    }
    EXPECT_GT(statuses[400], 0) << "the disk never filled";
    std::printf(
        "disk full during sync-down: %d fill points over a run writing %lld bytes; answers:", cases,
        run_bytes);
    for (const auto& [status, count] : statuses) std::printf(" %d x%d", status, count);
    std::printf("; tables replaced by each:%s of %zu\n", replaced.c_str(), t::data_sets().size());
}

// Free space for the run but not for the run and the body's spool beside it: the body is taken
// into memory, and the run gets the space it would have had with the body read whole (201, every
// table replaced), rather than failing on the space the spool took.
TEST_F(DiskFullDuringSyncDown, ASpaceThatHoldsTheRunButNotTheSpoolStillServesTheRun) {
    ASSERT_EQ(api.request("POST", kRoute, bodies[0]).status, 201);
    ASSERT_EQ(api.request("POST", kRoute, bodies[1]).status, 201);
    // What a run from memory writes (with plenty of space a body this small is spooled: the
    // figure is measured with its spool, then taken off).
    constexpr long long kPlenty = 1'000'000'000'000LL;
    set_budget(budget, kPlenty);
    ASSERT_EQ(api.request("POST", kRoute, bodies[0]).status, 201);
    const long long db_bytes =
        kPlenty - budget_left(budget) - static_cast<long long>(bodies[0].size());
    ASSERT_GT(db_bytes, 0);
    // Room for that run and half a body more: a spool would leave the run short.
    const long long room = db_bytes + static_cast<long long>(bodies[1].size()) / 2;
    set_budget(budget, room);
    auto r = api.request("POST", kRoute, bodies[1]);
    EXPECT_EQ(r.status, 201) << r.body.substr(0, 300);
    std::filesystem::remove(budget);
    t::DbFile db(folder / "db.sqlite");
    const auto held = t::generation_of_tables(db, gens[0], gens[1]);
    EXPECT_EQ(std::count(held.begin(), held.end(), 1), static_cast<long>(held.size()))
        << t::describe(db);
}
