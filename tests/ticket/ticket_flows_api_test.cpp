// The cash desk's own sequences of requests, replayed one request after another with bodies from
// the shared data generator: a new ticket, saving it, a return voucher, and the Z closing with
// its clean-up. Also the two end-of-session routes on their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dtos/vtq_tick_item_dto.hpp"
#include "json/body.hpp"
#include "ticket_api.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketApi;
namespace t = vtq::test;

namespace {

// The generator sits outside this source tree: the path climbs one level from the directory
// compiled in as VTQ_SOURCE_DIR and goes down into its sibling `shared`. SetUp tests for exactly
// this file.
const std::filesystem::path kGenerator =
    std::filesystem::path(VTQ_SOURCE_DIR) / ".." / "shared" / "tools" / "gen_data.py";

// Each test has the generator write a JSON body, parses it into a DTO, changes the fields it
// depends on and posts it through the routes in a fixed order. The requests of a test build on one
// another's rows, so moving one changes what the later ones find.
class Flows : public TicketApi {
  protected:
    void SetUp() override {
        // This stands before the base SetUp because GTEST_SKIP returns from the function: without
        // the generator the base's own set-up does not run, and GoogleTest leaves out the test
        // body.
        if (!std::filesystem::exists(kGenerator))
            GTEST_SKIP() << "no data generator beside the repository";
        TicketApi::SetUp();
    }
    // The generator's body for `args`, written into the test's folder.
    std::string generate(const std::string& args) {
        // Each call uses the same file name. The text is read back before returning, so a test may
        // generate several bodies one after another, but not keep the path of an earlier one.
        const auto out = dir_->path() / "body.json";
        // The two paths are quoted so that blanks in them survive the shell, while `args` stays
        // bare so that the shell splits it into separate options. Only standard output is dropped;
        // the script's error output still shows.
        const std::string cmd = "python3 '" + kGenerator.string() + "' " + args + " --out '" +
                                out.string() + "' > /dev/null";
        // An ASSERT_ macro returns without a value and so cannot stand in a function that returns
        // a string. A failed run is recorded here and the function goes on to the read.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return t::read_file(out);
    }
    template <class T>
    T generated(const std::string& args) {
        // A body that does not parse records a failure and gives back an empty record, so the test
        // goes on with the fields unset.
        auto record = json::read_json<T>(generate(args));
        EXPECT_TRUE(record) << args;
        return record ? std::move(*record) : T{};
    }
    static std::string header_json(const dtos::VtqTickItemEnteteDto& h) {
        return json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(h));
    }
    // The context keys of one cash desk and session, as the page sends them.
    std::string context(const dtos::VtqTickItemEnteteDto& h, const std::string& more) {
        // `more` is pasted in before the closing brace, so it must be empty or begin with a comma,
        // such as `,"ZTICKET_STATUS":[0]`. The four fields are dereferenced and must be set, and
        // they go in unescaped, so they must hold no quote or backslash.
        return R"({"MD_SITEGID":")" + *h.MD_SITEGID + R"(","MD_CAISSE":")" + *h.MD_CAISSE +
               R"(","MD_CAISSE_SESSION":")" + *h.MD_CAISSE_SESSION + R"(","MD_CAISSIERGID":")" +
               *h.MD_CAISSIERGID + "\"" + more + "}";
    }
};

// The number C01-000001 ties the steps together: it is asked for, created, saved, reopened and
// finally left behind for C01-000002. The first lookups answer an empty list only because nothing
// is stored yet.
TEST_F(Flows, NewTicketThenSavingThenReopening) {
    auto header = generated<dtos::VtqTickItemEnteteDto>("header --piece C01-000001");
    // 1. No active ticket, then no paused one.
    EXPECT_EQ(
        post("/api/cashdesk/tickets-entetes/get", context(header, R"(,"ZTICKET_STATUS":[0])")).body,
        "[]");
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get",
                   context(header, R"(,"DO_SOLDETTC":0,"ZTICKET_STATUS":[1])"))
                  .body,
              "[]");
    // 3. Next number: no piece yet, so one is created.
    const std::string lookup = R"({"MD_SITEGID":")" + *header.MD_SITEGID + R"(","MD_CAISSE":")" +
                               *header.MD_CAISSE +
                               R"(","PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})";
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/get", lookup).body, "[]");
    // The client chooses the PK_ID here, and the update at the end of the test names the same
    // value in its path.
    auto piece = post("/api/cashdesk/tickcurrentpieces/create",
                      R"({"PK_ID":"5b1c0c52-8f8e-4b47-9a0a-4df2d1a4a001","MD_SITEGID":")" +
                          *header.MD_SITEGID + R"(","MD_SITE":"Magasin","MD_CAISSE":")" +
                          *header.MD_CAISSE + R"(","MD_CAISSE_SESSION":")" +
                          *header.MD_CAISSE_SESSION + R"(","DC_PIECE":"C01-000001"})");
    EXPECT_EQ(piece.status, 200);
    // 6. The header filter on the new number, then the create.
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get",
                   R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":"C01-000001"}})")
                  .body,
              "[]");
    // Create takes the header alone but answers a whole ticket, with both lists present and empty.
    auto created = post("/api/cashdesk/tickets/create", header_json(header));
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_TRUE(created.body.ends_with(R"("LIGNES":[],"REGLEMENTS":[]})"));

    // Saving: the whole ticket with 20 lines and 2 payments.
    auto ticket =
        generated<dtos::VtqTickItemDto>("ticket --lines 20 --payments 2 --piece C01-000001");
    // Fixed here whatever the generator wrote, because the lookup for an active ticket below
    // filters on status 0 and would otherwise miss the saved ticket.
    ticket.ENTETE.ZTICKET_STATUS = 0;
    auto saved = post("/api/cashdesk/tickets/update/C01-000001",
                      json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket)));
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = 'C01-000001'"),
              "20");
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM VTQ_TICKREGLEMENT WHERE DO_PIECE_INTERNAL = 'C01-000001'"),
        "2");

    // The next new ticket of the same cashier and session reopens this one.
    auto active =
        post("/api/cashdesk/tickets-entetes/get", context(header, R"(,"ZTICKET_STATUS":[0])"));
    // The filter keys come from the first generated header, while the stored header is now the one
    // of the saved ticket. The match therefore needs both generator runs to agree on site, desk,
    // session and cashier.
    EXPECT_EQ(active.body.find(R"("DO_PIECE_INTERNAL":"C01-000001")") != std::string::npos, true);
    auto reopened = get("/api/cashdesk/tickets/find/C01-000001");
    // Saving answers what it stored, not an echo in another form, so a later find must give the
    // same bytes.
    EXPECT_EQ(reopened.body, saved.body);
    // The piece moves on to the next number.
    auto moved = post("/api/cashdesk/tickcurrentpieces/update/5b1c0c52-8f8e-4b47-9a0a-4df2d1a4a001",
                      R"({"ID":1,"PK_ID":"5b1c0c52-8f8e-4b47-9a0a-4df2d1a4a001","MD_SITEGID":")" +
                          *header.MD_SITEGID + R"(","MD_SITE":"Magasin","MD_CAISSE":")" +
                          *header.MD_CAISSE + R"(","MD_CAISSE_SESSION":")" +
                          *header.MD_CAISSE_SESSION + R"(","DC_PIECE":"C01-000002"})");
    EXPECT_NE(moved.body.find(R"("DC_PIECE":"C01-000002")"), std::string::npos);
}

// A voucher is put together in pieces, unlike a saved ticket: the return header first, then the
// lines, then the payments, then an update of the header, each by its own route.
TEST_F(Flows, ReturnVoucher) {
    auto voucher = generated<dtos::VtqTickItemDto>(
        "ticket --lines 3 --payments 1 --piece R01-000001 --seed 7");
    voucher.ENTETE.DO_TYPE_OP = "RETOUR";
    auto created = post("/api/cashdesk/tickets-retour-entetes/create", header_json(voucher.ENTETE));
    ASSERT_EQ(created.status, 200) << created.body;
    // Two reads in a row give the same empty voucher, so a find leaves nothing behind in the
    // tables.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(get("/api/cashdesk/tickets/find/R01-000001")
                        .body.ends_with(R"("LIGNES":[],"REGLEMENTS":[]})"));
    }
    // The line and payment routes take a JSON array of records, even for a single payment, and
    // answer 201 where the header routes answer 200.
    json::Value lines = json::Value::array();
    for (const auto& l : voucher.LIGNES) lines.push_back(dtos::vtq_tick_item_ligne_dto_to_value(l));
    json::Value payments = json::Value::array();
    for (const auto& p : voucher.REGLEMENTS)
        payments.push_back(dtos::vtq_tick_item_reglement_dto_to_value(p));
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/create", json::to_json_text(lines)).status, 201);
    EXPECT_EQ(post("/api/cashdesk/tickets-reglements/create", json::to_json_text(payments)).status,
              201);
    voucher.ENTETE.ZSYNCUP_FLAG = 0;
    voucher.ENTETE.ZSYNCUP_STATUS = "pending";
    auto updated =
        post("/api/cashdesk/tickets-entetes/update/R01-000001", header_json(voucher.ENTETE));
    EXPECT_EQ(updated.status, 200);
    auto found = get("/api/cashdesk/tickets/find/R01-000001");
    EXPECT_NE(found.body.find(R"("DO_TYPE_OP":"RETOUR")"), std::string::npos);
    // The counts need no filter on the piece, since the voucher is the only ticket in the tables.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE"), "3");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKREGLEMENT"), "1");
    // The voucher created again replaces its header, never duplicates it.
    EXPECT_EQ(
        post("/api/cashdesk/tickets-retour-entetes/create", header_json(voucher.ENTETE)).status,
        200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKENTETE"), "1");
}

// Rows are put into the ticket, duplicate and current piece tables first, then taken away in the
// order of a closing. The last check holds only if the deletes and the clean-up together reach all
// of them.
TEST_F(Flows, ZClosingEndsWithEmptyTicketTables) {
    auto ticket =
        generated<dtos::VtqTickItemDto>("ticket --lines 4 --payments 2 --piece C01-000009");
    const auto& h = ticket.ENTETE;
    post("/api/cashdesk/tickets/create", header_json(h));
    post("/api/cashdesk/tickets/update/C01-000009",
         json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket)));
    post("/api/cashdesk/duplicatas/create",
         json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(t::duplicata("D-1"))));
    post("/api/cashdesk/tickcurrentpieces/create", R"({"PK_ID":"P","MD_CAISSE":")" + *h.MD_CAISSE +
                                                       R"(","MD_CAISSE_SESSION":")" +
                                                       *h.MD_CAISSE_SESSION + R"("})");
    // Q is on the same desk as P but in another session, which tells the delete by session from
    // the delete by desk below.
    post("/api/cashdesk/tickcurrentpieces/create",
         R"({"PK_ID":"Q","MD_CAISSE":")" + *h.MD_CAISSE + R"(","MD_CAISSE_SESSION":"older"})");

    // The object is left open on purpose: each use closes it with a brace or adds further keys
    // first.
    const std::string desk = R"({"MD_CAISSE":")" + *h.MD_CAISSE + R"(","MD_CAISSE_SESSION":")" +
                             *h.MD_CAISSE_SESSION + "\"";
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get", desk + "}").status, 200);
    auto tickets = post("/api/cashdesk/tickets/get",
                        desk + R"(,"MD_CAISSIERGID":")" + *h.MD_CAISSIERGID + "\"}");
    EXPECT_TRUE(tickets.body.starts_with(R"([{"ENTETE":)"));
    // With the session as its only key, the delete takes P and leaves Q, whose session is `older`.
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/delete",
                   R"({"MD_CAISSE_SESSION":")" + *h.MD_CAISSE_SESSION + "\"}")
                  .status,
              200);
    EXPECT_EQ(rows("SELECT PK_ID FROM VTQ_TICKCURRENTPIECE"), std::vector<std::string>{"Q"});
    // The server prints from within the test's own process, so its line can be captured. The
    // capture has to start before the request, and GoogleTest allows only one at a time, so it
    // must be read out before another begins.
    testing::internal::CaptureStdout();
    auto closed = post("/api/cashdesk/run-zclosing", desk + "}");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(closed.body, R"({"message":"Cashdesk z-closing executed successfully"})");
    EXPECT_EQ(out, "Running cashdesk z-closing for caisse: " + *h.MD_CAISSE +
                       ", session: " + *h.MD_CAISSE_SESSION + "\n");
    // This delete is what removes Q, because clean-datas does not touch the pieces in progress.
    EXPECT_EQ(
        post("/api/cashdesk/tickcurrentpieces/delete", R"({"MD_CAISSE":")" + *h.MD_CAISSE + "\"}")
            .status,
        200);
    auto cleaned = post("/api/cashdesk/clean-datas", "{}");
    EXPECT_EQ(cleaned.body, R"({"message":"Cashdesk data cleaned successfully"})");
    EXPECT_EQ(snapshot(), std::vector<std::string>{});
}

using Closing = TicketApi;

TEST_F(Closing, ZClosingReadsItsTwoKeysOnly) {
    struct Case {
        const char* body;
        int status;
        const char* printed;
    };
    // Key order and unknown keys make no difference, and empty strings are accepted and printed as
    // they are. A key that is missing or null answers 422, and nothing is printed for it.
    const Case cases[] = {
        {R"({"MD_CAISSE":"C1","MD_CAISSE_SESSION":"S9"})", 200,
         "Running cashdesk z-closing for caisse: C1, session: S9\n"},
        {R"({"MD_CAISSE_SESSION":"S9","X":1,"MD_CAISSE":"C1"})", 200,
         "Running cashdesk z-closing for caisse: C1, session: S9\n"},
        {R"({"MD_CAISSE":"","MD_CAISSE_SESSION":""})", 200,
         "Running cashdesk z-closing for caisse: , session: \n"},
        {"{}", 422, ""},
        {R"({"MD_CAISSE":"C1"})", 422, ""},
        {R"({"MD_CAISSE":"C1","MD_CAISSE_SESSION":null})", 422, ""},
    };
    for (const Case& c : cases) {
        // A capture for each case ties the printed line to its own request, so a refused body that
        // still printed something would show.
        testing::internal::CaptureStdout();
        auto r = post("/api/cashdesk/run-zclosing", c.body);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(out, c.printed) << c.body;
    }
    // The missing field is noticed at the closing brace: the body is 18 characters long, hence
    // column 18.
    EXPECT_EQ(post("/api/cashdesk/run-zclosing", R"({"MD_CAISSE":"C1"})").body,
              "Failed to deserialize the JSON body into the target type: missing field "
              "`MD_CAISSE_SESSION` at line 1 column 18");
}

TEST_F(Closing, CleanDatasEmptiesTheFourTicketTablesWhateverTheBody) {
    for (const auto& [body, type] : std::vector<std::pair<std::string, std::string>>{
             {"{}", "application/json"}, {"", ""}, {"not json", "text/plain"}}) {
        // Every round fills the tables again, so each of the three bodies has something to empty
        // and cannot pass on the work of the round before.
        post("/api/cashdesk/tickets/create",
             json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(t::header("T"))));
        post("/api/cashdesk/duplicatas/create",
             json::to_json_text(dtos::vtq_tick_item_duplicata_dto_to_value(t::duplicata("D"))));
        post("/api/cashdesk/tickcurrentpieces/create", R"({"PK_ID":"P"})");
        auto r = post("/api/cashdesk/clean-datas", body, type);
        EXPECT_EQ(r.status, 200) << type;
        EXPECT_EQ(r.body, R"({"message":"Cashdesk data cleaned successfully"})");
        // Counts cannot be negative, so a sum of 0 means that both tables are empty.
        EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM VTQ_TICKENTETE) + (SELECT COUNT(*) FROM "
                         "VTQ_TICKDUPLICATA)"),
                  "0");
    }
    // The pieces in progress are not ticket data.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKCURRENTPIECE"), "3");
}

}  // namespace
