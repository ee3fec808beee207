// Writes that arrive twice or late over the local API: a create sent again (the web engine
// re-sends a POST whose answer was lost) stores nothing more and answers as the first did, while
// another record under a stored identifier is stored; a ticket save older than the stored one is
// refused.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "dtos/vtq_tick_item_dto.hpp"
#include "ticket_api.hpp"
#include "ticket_json.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketApi;
namespace t = vtq::test;
using vtq::test::header_json;
using vtq::test::lines_json;
using vtq::test::payments_json;
using vtq::test::duplicata_json;
using vtq::test::ticket_json;

namespace {

dtos::VtqTickItemLigneDto line(const std::string& pk, double qty) {
    auto l = t::line("V-1", "AR", qty);
    l.PK_ID = pk;
    return l;
}

dtos::VtqTickItemEnteteDto voucher(const std::string& created) {
    auto h = t::header("R-1", created);
    h.DO_TYPE_OP = "RETOUR";
    return h;
}

using RepeatedCreates = TicketApi;

// Each create route: the same record twice (one row, the same answer), then another record under
// the same identifier (stored as the route stores any record), then a guard look-up that fails
// (told as the route's own failure, an Execution error, and nothing stored).
TEST_F(RepeatedCreates, SameRecordStoredOnceAnotherUnderItsIdentifierStored) {
    struct Case {
        const char* route;
        const char* table;
        std::string same;         // sent twice
        std::size_t rows_once;    // rows after the two
        std::string other;        // another record under an identifier already stored
        std::size_t rows_after;   // rows after it
        const char* column;       // dropped to make the guard's look-up fail
        int failed_status;
    };
    auto d2 = t::duplicata("D-1");
    d2.DUP_NUMIMP = 2;  // a second print under the number already stored
    auto b_payment = t::payment("B", "P-A", 99);  // ticket B's payment under ticket A's PK_ID
    const Case cases[] = {
        {"/api/cashdesk/tickets/create", "VTQ_TICKENTETE", header_json(t::header("C-1")), 1,
         header_json(t::header("C-1", "2025-06-16 10:00:01")), 2, "DO_DATEFIN", 500},
        {"/api/cashdesk/tickets-entetes/create", "VTQ_TICKENTETE", header_json(t::header("E-1")),
         1, header_json(t::header("E-1", "2025-06-16 10:00:01")), 2, "DO_DATEFIN", 500},
        // A return header replaces the earlier one of its piece and document.
        {"/api/cashdesk/tickets-retour-entetes/create", "VTQ_TICKENTETE",
         header_json(voucher("2025-06-16 10:00:00")), 1, header_json(voucher("2025-06-16 10:00:01")),
         1, "DO_DATEFIN", 500},
        // A batch holding one record twice stores both the first time, and nothing sent again.
        {"/api/cashdesk/tickets-lignes/create", "VTQ_TICKLIGNE",
         lines_json({line("L1", 1), line("L2", 1), line("L2", 1)}), 3,
         lines_json({line("L1", 2), line("L2", 1)}), 4, "Z_CHECKED", 400},
        {"/api/cashdesk/tickets-reglements/create", "VTQ_TICKREGLEMENT",
         payments_json({t::payment("A", "P-A", 10)}), 1, payments_json({b_payment}), 2,
         "RG_MONTANT_F", 400},
        {"/api/cashdesk/duplicatas/create", "VTQ_TICKDUPLICATA", duplicata_json(t::duplicata("D-1")),
         1, duplicata_json(d2), 2, "DUP_SIGNATURE_DATA", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const std::string count = std::string("SELECT COUNT(*) FROM ") + c.table;
        exec(std::string("DELETE FROM ") + c.table);
        auto first = post(c.route, c.same);
        ASSERT_LT(first.status, 300) << first.body;
        auto again = post(c.route, c.same);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(scalar(count), std::to_string(c.rows_once));

        auto other = post(c.route, c.other);
        EXPECT_EQ(other.status, first.status) << other.body;
        EXPECT_EQ(scalar(count), std::to_string(c.rows_after));
        EXPECT_EQ(post(c.route, c.other).status, first.status);
        EXPECT_EQ(scalar(count), std::to_string(c.rows_after)) << "the other, sent again";
    }
    // The look-up fails before the insert is tried: its text names the missing column as a
    // SELECT does, under the create's own prefix.
    std::set<std::string> dropped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        if (dropped.insert(c.table).second) {
            exec(std::string("ALTER TABLE ") + c.table + " DROP COLUMN " + c.column);
        }
        const auto before = snapshot();
        auto failed = post(c.route, c.other);
        EXPECT_EQ(failed.status, c.failed_status);
        EXPECT_NE(failed.body.find(std::string("\"Message\":\"Execution Error: error returned from "
                                               "database: (code: 1) no such column: ") +
                                   c.column + "\""),
                  std::string::npos)
            << failed.body;
        EXPECT_EQ(snapshot(), before);
    }
}

// The answer to a create sent again is what the first create answered, also where the stored
// ticket has lines: the same whole ticket.
TEST_F(RepeatedCreates, WholeTicketCreateSentAgainAnswersTheStoredTicket) {
    const std::string h = header_json(t::header("C-2"));
    auto first = post("/api/cashdesk/tickets/create", h);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(post("/api/cashdesk/tickets/create", h).body, first.body);
    EXPECT_EQ(rows("SELECT ID, DO_PIECE_INTERNAL FROM VTQ_TICKENTETE"),
              std::vector<std::string>{"1|C-2"});
    // Two re-sends at once cannot both store: the look-up and the insert are one job.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] { post("/api/cashdesk/tickets/create", h); });
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKENTETE"), "1");
}

using SaveOrder = TicketApi;

// A save carries its number in DO_MOREPARAMS_JSON's SAUVEGARDE: one below the stored number is
// refused (409, nothing written), the same or a higher one is written; a header stored without
// a number (or with one the page cannot count: a text, past 2^53 - 1) takes any save, and a save
// without a number counts as 0.
TEST_F(SaveOrder, AnOlderSaveIsRefusedTheSameOrNewerWritten) {
    auto numbered = [](const char* more, double total) {
        auto h = t::header("S-1");
        if (more) h.DO_MOREPARAMS_JSON = more;
        h.DO_TOTALTTC = t::dec(total);
        return h;
    };
    auto whole = [&](const char* more, double total) {
        return ticket_json(dtos::VtqTickItemDto{
            numbered(more, total), {t::line("S-1", "AR", total)}, {}});
    };
    using Send = std::function<t::HttpResponse(const char*, double)>;
    const std::pair<const char*, Send> routes[] = {
        {"tickets/update",
         [&](const char* more, double total) {
             return post("/api/cashdesk/tickets/update/S-1", whole(more, total));
         }},
        {"tickets-entetes/update",
         [&](const char* more, double total) {
             return post("/api/cashdesk/tickets-entetes/update/S-1",
                         header_json(numbered(more, total)));
         }},
    };
    struct Step {
        const char* more;  // DO_MOREPARAMS_JSON sent
        double total;
        int status;
        double stored;  // DO_TOTALTTC afterwards
    };
    const Step steps[] = {
        {R"({"ORIGINE":"CAISSE"})", 1, 200, 1},        // stored before saves were numbered
        {R"({"ORIGINE":"CAISSE","SAUVEGARDE":3})", 3, 200, 3},
        {R"({"ORIGINE":"CAISSE","SAUVEGARDE":2})", 2, 409, 3},  // held on the way: older
        {R"({"SAUVEGARDE":3})", 4, 200, 4},             // the same number: written
        {nullptr, 5, 409, 4},                           // no number: older than any
        {"not json", 6, 409, 4},
        {R"({"SAUVEGARDE":12})", 7, 200, 7},
    };
    for (const auto& [route, send] : routes) {
        SCOPED_TRACE(route);
        exec("DELETE FROM VTQ_TICKENTETE; DELETE FROM VTQ_TICKLIGNE");
        ASSERT_EQ(post("/api/cashdesk/tickets/create", header_json(numbered(nullptr, 0))).status,
                  200);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.more ? s.more : "(none)");
            const auto before = snapshot();
            auto r = send(s.more, s.total);
            EXPECT_EQ(r.status, s.status) << r.body;
            if (s.status == 409) {
                EXPECT_EQ(r.body,
                          R"({"Message":"Une version plus récente du ticket S-1 est déjà )"
                          R"(enregistrée.","status":409})");
                EXPECT_EQ(snapshot(), before);
            }
            EXPECT_EQ(scalar("SELECT CAST(DO_TOTALTTC AS INTEGER) FROM VTQ_TICKENTETE"),
                      std::to_string(static_cast<int>(s.stored)));
        }
    }
}

// A stored number the page cannot count is read as the page reads it, never as a lock: the
// page's next save after it (worked out by hand from its rule: one more than the number, none
// counting as 0, saturating at 2^53 - 1) is written; below a number it counts, refused.
TEST_F(SaveOrder, AStoredNumberIsReadAsThePageReadsIt) {
    struct Case {
        const char* stored;  // DO_MOREPARAMS_JSON stored
        const char* next;    // the page's next save
        const char* older;   // a save below it, or none
    };
    const Case cases[] = {
        {R"({"SAUVEGARDE":9007199254740991})", R"({"SAUVEGARDE":9007199254740991})",
         R"({"SAUVEGARDE":9007199254740990})"},
        {R"({"SAUVEGARDE":9007199254740993})", R"({"SAUVEGARDE":1})", nullptr},
        {R"({"SAUVEGARDE":18446744073709551615})", R"({"SAUVEGARDE":1})", nullptr},
        {R"({"SAUVEGARDE":"7"})", R"({"SAUVEGARDE":1})", nullptr},
        {R"({"SAUVEGARDE":5.0})", R"({"SAUVEGARDE":6})", R"({"SAUVEGARDE":4})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        exec("DELETE FROM VTQ_TICKENTETE; DELETE FROM VTQ_TICKLIGNE");
        auto h = t::header("S-1");
        ASSERT_EQ(post("/api/cashdesk/tickets/create", header_json(h)).status, 200);
        exec(std::string("UPDATE VTQ_TICKENTETE SET DO_MOREPARAMS_JSON = '") + c.stored + "'");
        if (c.older) {
            h.DO_MOREPARAMS_JSON = c.older;
            EXPECT_EQ(post("/api/cashdesk/tickets-entetes/update/S-1", header_json(h)).status, 409);
        }
        h.DO_MOREPARAMS_JSON = c.next;
        auto r = post("/api/cashdesk/tickets-entetes/update/S-1", header_json(h));
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(scalar("SELECT DO_MOREPARAMS_JSON FROM VTQ_TICKENTETE"), c.next);
    }
}

}  // namespace
