// Power cuts during ticket saves: build/vtq-local-api is killed (SIGKILL) at a random moment while
// a cash desk saves whole tickets, then started again on the same data folder. The file must
// pass PRAGMA integrity_check, every ticket whose answer arrived must be whole, and no ticket may
// be half-written (its lines and payments are all there or none).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../test_support.hpp"
#include "../ticket/ticket_json.hpp"
#include "../ticket/ticket_records.hpp"
#include "dtos/vtq_tick_item_dto.hpp"
#include "local_api_process.hpp"
#include "ticket_rows.hpp"

using namespace vtq;
namespace t = vtq::test;

namespace {

constexpr int kLines = 20;
constexpr int kPayments = 2;

std::string ticket_json(const std::string& piece) {
    dtos::VtqTickItemDto ticket{t::header(piece), {}, {}};
    for (int i = 0; i < kLines; ++i)
        ticket.LIGNES.push_back(t::line(piece, "ART-" + std::to_string(i), i + 1));
    for (int i = 0; i < kPayments; ++i)
        ticket.REGLEMENTS.push_back(t::payment(piece, piece + "-P" + std::to_string(i), 10 + i));
    return t::ticket_json(ticket);
}

// Creates and saves tickets one after the other until the program is gone; returns what was
// answered: piece -> 1 (header created) or 2 (whole ticket saved).
std::map<std::string, int> save_until_killed(const t::LocalApiProcess& api, int round,
                                             std::atomic<int>& saved) {
    std::map<std::string, int> acked;
    for (int i = 0;; ++i) {
        std::string piece = "R" + std::to_string(round) + "-" + std::to_string(i);
        auto created =
            api.request("POST", "/api/cashdesk/tickets/create", t::header_json(t::header(piece)));
        if (created.status == 0) break;
        EXPECT_EQ(created.status, 200) << created.body.substr(0, 200);
        if (created.status != 200) break;
        acked[piece] = 1;
        auto updated =
            api.request("POST", "/api/cashdesk/tickets/update/" + piece, ticket_json(piece));
        if (updated.status == 0) break;
        EXPECT_EQ(updated.status, 200) << updated.body.substr(0, 200);
        if (updated.status != 200) break;
        acked[piece] = 2;
        ++saved;
    }
    return acked;
}

}  // namespace

TEST(CrashDuringTicketSaves, EveryAnsweredTicketIsWholeAfterAKillAndNoneIsHalfWritten) {
    t::TempDir dir;
    const auto db_path = t::data_folder(dir.path()) / "db.sqlite";
    std::mt19937 rng(std::random_device{}());
    const int rounds = t::reliability_rounds(4);
    std::map<std::string, int> acked;
    std::set<std::string> header_only;  // created, killed before its save was answered
    for (int round = 0; round < rounds; ++round) {
        t::LocalApiProcess api(dir.path());
        ASSERT_TRUE(api.wait_started()) << api.output();
        std::atomic<int> saved{0};
        std::map<std::string, int> got;
        std::thread client([&] { got = save_until_killed(api, round, saved); });
        // A random moment once the saves are under way.
        while (saved.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400'000)(rng)));
        api.kill();
        client.join();
        acked.insert(got.begin(), got.end());

        t::DbFile db(db_path);
        ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok") << "round " << round;
        for (const auto& [piece, stage] : acked) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(t::rows_of_piece(db, "VTQ_TICKENTETE", piece), "1");
            if (stage < 2) continue;
            EXPECT_EQ(
                db.scalar("SELECT COUNT(*), SUM(DL_QTE) FROM VTQ_TICKLIGNE WHERE "
                          "DO_PIECE_INTERNAL = '" +
                          piece + "'"),
                std::to_string(kLines) + "|" + std::to_string(kLines * (kLines + 1) / 2) + ".0");
            EXPECT_EQ(t::rows_of_piece(db, "VTQ_TICKREGLEMENT", piece), std::to_string(kPayments));
        }
        // Any ticket at all, answered or not: all of its rows, or none.
        for (const auto& r : t::headers_with_row_counts(db)) {
            auto piece = r.substr(0, r.find('|'));
            auto counts = r.substr(r.find('|') + 1);
            EXPECT_TRUE(counts == "0|0" ||
                        counts == std::to_string(kLines) + "|" + std::to_string(kPayments))
                << r;
            if (auto a = acked.find(piece); counts == "0|0" && (a == acked.end() || a->second < 2))
                header_only.insert(piece);
        }
    }
    // A last start on the killed file serves the saved tickets.
    t::LocalApiProcess api(dir.path());
    ASSERT_TRUE(api.wait_started()) << api.output();
    auto any = acked.rbegin();
    while (any != acked.rend() && any->second < 2) ++any;
    ASSERT_NE(any, acked.rend());
    auto found = api.request("GET", "/api/cashdesk/tickets/find/" + any->first);
    EXPECT_EQ(found.status, 200);
    EXPECT_NE(found.body.find("\"AR_REF\":\"ART-" + std::to_string(kLines - 1) + "\""),
              std::string::npos);
    std::printf(
        "crash points during ticket saves: %d kills, %zu tickets answered, %zu left with "
        "their header only\n",
        rounds, acked.size(), header_only.size());
}
