// Many cash desks saving at once: clients updating tickets of their own and clients updating one
// shared ticket, on keep-alive connections, with broken saves among them. Every answer must be
// the whole ticket its request stored, and the tables must end holding exactly the answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dtos/vtq_tick_item_dto.hpp"
#include "ticket_api.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketApi;
namespace t = vtq::test;

namespace {

// A ticket whose lines and payment all carry `tag`, so that a mixed ticket shows.
dtos::VtqTickItemDto tagged_ticket(const std::string& piece, const std::string& tag, int lines) {
    dtos::VtqTickItemDto ticket{t::header(piece), {}, {t::payment(piece, "P-" + tag, 1)}};
    for (int k = 0; k < lines; ++k) {
        ticket.LIGNES.push_back(t::line(piece, tag + "-L" + std::to_string(k)));
    }
    return ticket;
}

std::vector<std::string> expected_refs(const std::string& tag, int lines) {
    std::vector<std::string> refs;
    for (int k = 0; k < lines; ++k) refs.push_back(tag + "-L" + std::to_string(k));
    return refs;
}

class ConcurrentSaves : public TicketApi {};

TEST_F(ConcurrentSaves, EveryAnswerIsTheWholeTicketItStoredAndTheTablesEndAsAnswered) {
    constexpr int kOwnClients = 12, kSharedClients = 4, kRounds = 8;
    const std::string shared = "SHARED";
    for (int i = 0; i < kOwnClients; ++i) {
        auto h = t::header("OWN-" + std::to_string(i));
        ASSERT_EQ(post("/api/cashdesk/tickets/create",
                       json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(h)))
                      .status,
                  200);
    }
    ASSERT_EQ(post("/api/cashdesk/tickets/create",
                   json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(t::header(shared))))
                  .status,
              200);

    const std::uint16_t port = server_->port();
    std::vector<std::string> last_own(kOwnClients);
    std::vector<std::string> failures[kOwnClients + kSharedClients];
    auto save = [](t::HttpConnection& c, const std::string& piece,
                       const dtos::VtqTickItemDto& ticket) {
        return c.request("POST", "/api/cashdesk/tickets/update/" + piece,
                         {{"Content-Type", "application/json"}},
                         json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket)));
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < kOwnClients + kSharedClients; ++i) {
        clients.emplace_back([&, i] {
            t::HttpConnection c(port);
            auto& fail = failures[i];
            bool own = i < kOwnClients;
            const std::string piece = own ? "OWN-" + std::to_string(i) : shared;
            for (int r = 0; r < kRounds; ++r) {
                const std::string tag = "C" + std::to_string(i) + "R" + std::to_string(r);
                const int lines = (i + r) % 5 + 1;
                auto ticket = tagged_ticket(piece, tag, lines);
                if (own && r % 3 == 2) {
                    // A save that fails in its own transaction, beside the others' saves.
                    ticket.REGLEMENTS[0].N_REGLEMENT.reset();
                    auto refused = save(c, piece, ticket);
                    if (refused.status != 400) fail.push_back(tag + ": " + refused.body);
                    continue;
                }
                auto answer = save(c, piece, ticket);
                if (answer.status != 200) {
                    fail.push_back(tag + ": " + answer.body);
                    continue;
                }
                if (t::values_of(answer.body, "AR_REF") != expected_refs(tag, lines) ||
                    t::values_of(answer.body, "N_REGLEMENT_MODE").size() != 1) {
                    fail.push_back(tag + " answered another ticket: " + answer.body);
                }
                if (own) last_own[i] = answer.body;
            }
        });
    }
    for (auto& th : clients) th.join();
    for (int i = 0; i < kOwnClients + kSharedClients; ++i) {
        EXPECT_TRUE(failures[i].empty()) << "client " << i << ": " << failures[i].front();
    }

    // Each own ticket is stored as its last successful answer, byte for byte.
    for (int i = 0; i < kOwnClients; ++i) {
        auto found = get("/api/cashdesk/tickets/find/OWN-" + std::to_string(i));
        EXPECT_EQ(found.body, last_own[i]) << "OWN-" << i;
    }
    // The shared ticket is one client's save, whole: every line from one request, and all of it.
    auto found = get("/api/cashdesk/tickets/find/" + shared);
    auto refs = t::values_of(found.body, "AR_REF");
    ASSERT_FALSE(refs.empty());
    const std::string tag = refs.front().substr(0, refs.front().find("-L"));
    const int i = std::stoi(tag.substr(1, tag.find('R') - 1));
    const int r = std::stoi(tag.substr(tag.find('R') + 1));
    EXPECT_EQ(refs, expected_refs(tag, (i + r) % 5 + 1));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = 'SHARED'"),
              "1");
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

}  // namespace
