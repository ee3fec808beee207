// Ticket headers and whole tickets over the local API: round trips with their exact answers,
// filters, sorting, paging and the debug line, the error texts, and the two saves that either
// happen whole or not at all.
#include <gtest/gtest.h>

#include "dtos/vtq_tick_item_dto.hpp"
#include "json/reader.hpp"
#include "ticket_api.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketApi;
namespace t = vtq::test;

namespace {

std::string header_json(const dtos::VtqTickItemEnteteDto& h) {
    return json::to_json_text(dtos::vtq_tick_item_entete_dto_to_value(h));
}

std::string ticket_json(const dtos::VtqTickItemDto& ticket) {
    return json::to_json_text(dtos::vtq_tick_item_dto_to_value(ticket));
}

// The exact body of a 400 answer, for comparing whole texts. The keys go in in byte order,
// `Message` before `status`, like those of the other answers.
std::string bad_request(std::string_view message) {
    json::Value o = json::Value::object();
    o.insert("Message", json::Value::string(message));
    o.insert("status", json::Value::from_u64(400));
    return json::to_json_text(o);
}

// The DO_PIECE_INTERNAL values of a list answer, in answer order.
std::vector<std::string> pieces_of(const std::string& body) {
    // Values are collected at every depth, so for whole tickets the pieces of lines and payments
    // are in the result as well as those of the headers.
    return t::values_of(body, "DO_PIECE_INTERNAL");
}

// The expected lists of the filter, sort and paging tests are worked out from the five rows of
// store_fixture. A change to a date, session, status or balance there changes the answers in all
// of them.
class Headers : public TicketApi {
  protected:
    // Five headers: pieces A..E, created in that order, two sessions, statuses 0/1/2.
    void store_fixture() {
        // The dates run against the order of creation. Newest first gives C, E, A, D, B and oldest
        // first gives B, D, A, E, C, so neither can be mistaken for the order of the pieces or of
        // the rows.
        const char* dates[] = {"2025-01-03", "2025-01-01", "2025-01-05", "2025-01-02",
                               "2025-01-04"};
        for (int i = 0; i < 5; ++i) {
            auto h = t::header(std::string(1, static_cast<char>('A' + i)), dates[i],
                               i < 3 ? "S1" : "S2");
            // The statuses come out as A 0, B 1, C 2, D 0, E 1.
            h.ZTICKET_STATUS = i % 3;
            // Only E has a balance of zero, so a filter on 0 must find exactly one row.
            h.DO_SOLDETTC = t::dec(i == 4 ? 0 : 1.5);
            // A failed ASSERT leaves this helper only; the test that called it carries on with the
            // rows stored so far.
            ASSERT_EQ(post("/api/cashdesk/tickets-entetes/create", header_json(h)).status, 200);
        }
    }
};

TEST_F(Headers, CreateAndFindAnswerTheStoredHeader) {
    // The blank in the piece has to travel as %20 in the find path, so this also covers the
    // decoding of the path.
    auto h = t::header("T 1");
    h.DO_TOTALTTC.reset();
    h.ID = 42;  // never written
    auto created = post("/api/cashdesk/tickets-entetes/create", header_json(h));
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.header_or("content-type"), "application/json");
    auto found = get("/api/cashdesk/tickets-entetes/find/T%201");
    EXPECT_EQ(found.status, 200);
    // Both answers come from the stored row. The body sent had ID 42 and no total, yet create
    // already answers ID 1 and 0.0, just as find does.
    EXPECT_EQ(found.body, created.body);
    // Keys in byte order, absent decimals 0.0, absent others null, the database's ID.
    EXPECT_TRUE(found.body.starts_with(
        R"({"CA_INTITULE":null,"CA_NUM":null,"CL_EXTRAS":null,"CO_LIB":null,"CO_NO":8,"CT_INTITULE":"Client comptoir","CT_TAUX01":0.0,"DE_INTITULE":"Depot","DE_NO":1,"DO_COORD02":"","DO_COORD03":"","DO_COORD04":"","DO_COURS":0.0,)"))
        << found.body;
    EXPECT_NE(
        found.body.find(
            R"("DO_TOTALTTC":0.0,"DO_TOTALTTC_P":0.0,"DO_TOT_QTE":0.0,"DO_TYPE_OP":null,"ID":1,)"),
        std::string::npos);
    EXPECT_TRUE(
        found.body.ends_with(R"("ZSYNCUP_FLAG":0,"ZSYNCUP_STATUS":"pending","ZTICKET_STATUS":0})"));
    // In SQLite a NULL operand makes the whole concatenation NULL, so this text also proves that
    // DO_REF is stored as an empty string and the absent total as 0.0.
    EXPECT_EQ(scalar("SELECT ID || '|' || DO_REF || '|' || DO_TOTALTTC FROM VTQ_TICKENTETE"),
              "1||0.0");
}

// The fixture gives the requests something to damage: each one is followed by a comparison of the
// tables with the snapshot taken before the first.
TEST_F(Headers, ErrorsAnswerTheirTextsAndChangeNothing) {
    store_fixture();
    const auto before = snapshot();
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
        std::string answer;  // empty: only the status is checked
    };
    auto no_caisse = t::header("A", "2025-01-03");
    no_caisse.MD_CAISSE.reset();
    auto no_site = t::header("N");
    no_site.MD_SITEGID.reset();
    auto no_dogid = t::header("A");
    no_dogid.MD_DOGID.reset();
    // With no piece in the body the update finds nothing, although the path names the existing A.
    // The message then has an empty name, hence its two blanks in a row.
    dtos::VtqTickItemEnteteDto no_piece = t::header("A");
    no_piece.DO_PIECE_INTERNAL.reset();
    // The same kind of database refusal answers differently by route: the header update gives a
    // 400 with the database's text, while the creates give a 500, of which only the status is
    // checked. The missing LIGNES is reported at column 29, the closing brace of a 29-character
    // body.
    const Case cases[] = {
        {"GET", "/api/cashdesk/tickets-entetes/find/ZZ", "", 400,
         bad_request("Custom Error: Ticket with DO_PIECE_INTERNAL ZZ not found")},
        {"GET", "/api/cashdesk/tickets/find/ZZ", "", 400,
         bad_request("Custom Error: Ticket with DO_PIECE_INTERNAL ZZ not found")},
        {"POST", "/api/cashdesk/tickets-entetes/update/A", header_json(no_piece), 400,
         bad_request("Custom Error: Ticket with DO_PIECE_INTERNAL  not found")},
        {"POST", "/api/cashdesk/tickets-entetes/update/A", header_json(no_caisse), 400,
         bad_request("Execution Error: error returned from database: (code: 1299) NOT NULL "
                     "constraint failed: VTQ_TICKENTETE.MD_CAISSE")},
        {"POST", "/api/cashdesk/tickets-entetes/create", header_json(no_site), 500, ""},
        {"POST", "/api/cashdesk/tickets/create", header_json(no_site), 500, ""},
        {"POST", "/api/cashdesk/tickets-retour-entetes/create", header_json(no_dogid), 500, ""},
        {"POST", "/api/cashdesk/tickets-entetes/get", R"({"SORT_COLUMN":"x"})", 500, ""},
        {"POST", "/api/cashdesk/tickets/get", R"({"PAGINATED":true,"PAGESIZE":0})", 500, ""},
        {"POST", "/api/cashdesk/tickets/update/A", R"({"ENTETE":{},"REGLEMENTS":[]})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `LIGNES` at "
         "line 1 column 29"},
    };
    for (const Case& c : cases) {
        // The GET cases are the ones without a body; the others are posted with theirs.
        auto r = c.body.empty() && std::string_view(c.method) == "GET" ? get(c.path)
                                                                       : post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer) << c.path;
        }
        // Compared after every request rather than once at the end, so that a change is reported
        // with the path that caused it.
        EXPECT_EQ(snapshot(), before) << c.path;
    }
    // The body is a valid header, so the content type alone is what gets it refused, before
    // anything is stored.
    auto text =
        post("/api/cashdesk/tickets-entetes/create", header_json(t::header("Q")), "text/plain");
    EXPECT_EQ(text.status, 415);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Headers, FiltersAreBoundAndOnlyThePresentOnesApply) {
    store_fixture();
    struct Case {
        const char* body;
        std::vector<std::string> pieces;
    };
    // An empty list or a null counts as no filter, whereas a number 0 is a real one: DO_SOLDETTC 0
    // finds only E. Status [0,2] matches A, C and D, answered newest first as C, A, D. Text is
    // compared with case, so `c1` does not find `C1`, and quotes inside a value are plain
    // characters of it.
    const Case cases[] = {
        {"{}", {"C", "E", "A", "D", "B"}},
        {R"({"ZTICKET_STATUS":[],"ZSYNCUP_STATUS":[]})", {"C", "E", "A", "D", "B"}},
        {R"({"ZTICKET_STATUS":[0,2]})", {"C", "A", "D"}},
        {R"({"DO_PIECE_INTERNAL":{"operator":"eq","value":"B"}})", {"B"}},
        {R"({"DO_PIECE_INTERNAL":{"operator":"ne","value":"B"},"MD_CAISSE_SESSION":"S2"})",
         {"E", "D"}},
        {R"({"DO_SOLDETTC":0})", {"E"}},
        {R"({"MD_CAISSE":"C1","MD_SITEGID":"SITE1","MD_CAISSIERGID":"K1","MD_DOGID":"DOG-C"})",
         {"C"}},
        {R"({"ZSYNCUP_FLAG":0,"ZSYNCUP_STATUS":["pending"],"ZSYNCUP_FEEDID":""})",
         {"C", "E", "A", "D", "B"}},
        {R"({"ZSYNCAGENTUP_FLAG":0})", {}},
        {R"({"MD_CAISSE":"c1"})", {}},
        {R"({"MD_CAISSE":"x' OR '1'='1"})", {}},
        {R"({"MD_CAISSE":null})", {"C", "E", "A", "D", "B"}},
    };
    for (const Case& c : cases) {
        auto r = post("/api/cashdesk/tickets-entetes/get", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        // The lists are compared in order, so each filter case also checks that the default
        // sorting, newest first, stays in force.
        EXPECT_EQ(pieces_of(r.body), c.pieces) << c.body;
    }
    // The exact text is needed here, since a body of another shape without any piece would also
    // give an empty list of pieces.
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get", R"({"MD_CAISSE":"nothing"})").body, "[]");
}

TEST_F(Headers, SortingAndPagingEdges) {
    store_fixture();
    struct Case {
        const char* body;
        std::vector<std::string> pieces;
    };
    // Column names count only in lower case and only `asc` in lower case means ascending. `ASC`
    // therefore sorts downwards, and `DO_PIECE_INTERNAL` falls back to the creation date while
    // keeping its direction, giving B, D, A, E, C. A direction without a column is ignored. Page 3
    // of size 2 skips (3 - 1) * 2 = 4 rows and leaves B; page 4 skips 6 and is empty. Without
    // PAGINATED the zeros are not looked at.
    const Case cases[] = {
        {R"({"SORT_COLUMN":"do_piece_internal","SORT_DIRECTION":"asc"})",
         {"A", "B", "C", "D", "E"}},
        {R"({"SORT_COLUMN":"do_piece_internal","SORT_DIRECTION":"ASC"})",
         {"E", "D", "C", "B", "A"}},
        {R"({"SORT_COLUMN":"DO_PIECE_INTERNAL","SORT_DIRECTION":"asc"})",
         {"B", "D", "A", "E", "C"}},
        {R"({"SORT_COLUMN":"DO_DATE","SORT_DIRECTION":"DESC"})", {"C", "E", "A", "D", "B"}},
        {R"({"SORT_COLUMN":"md_caisse_session","SORT_DIRECTION":"desc","ZTICKET_STATUS":[0]})",
         {"D", "A"}},
        {R"({"SORT_DIRECTION":"asc"})", {"C", "E", "A", "D", "B"}},
        {R"({"PAGINATED":true,"PAGESIZE":2})", {"C", "E"}},
        {R"({"PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":3})", {"B"}},
        {R"({"PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":4})", {}},
        {R"({"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})", {"C"}},
        {R"({"PAGINATED":false,"PAGESIZE":0,"PAGENUMBER":0})", {"C", "E", "A", "D", "B"}},
        {R"({"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":9223372036854775808})", {}},
    };
    // The last case sits at the edge of what is accepted: page 2^63 of size 1 skips 2^63 - 1 rows,
    // the largest signed 64-bit number, and answers an empty page instead of a 500.
    for (const Case& c : cases) {
        auto r = post("/api/cashdesk/tickets-entetes/get", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(pieces_of(r.body), c.pieces) << c.body;
    }
    // Each a 500 panic answer, the server serving on.
    for (const char* body :
         {R"({"PAGINATED":true,"PAGESIZE":0})", R"({"PAGINATED":true,"PAGENUMBER":0})",
          R"({"PAGINATED":true,"PAGESIZE":9223372036854775808})",
          R"({"PAGINATED":true,"PAGESIZE":4294967296,"PAGENUMBER":8589934593})",
          R"({"SORT_COLUMN":"do_piece_internal"})"}) {
        // A zero size or page number is refused, and so is a size of 2^63, one more than a signed
        // 64-bit number holds. In the fourth body, 2^32 rows times 2^33 pages to skip makes 2^65,
        // which overflows 64 bits. The last one names a valid column without a direction, which
        // the sorting cannot do without.
        auto r = post("/api/cashdesk/tickets-entetes/get", body);
        EXPECT_EQ(r.status, 500) << body;
        EXPECT_TRUE(r.body.starts_with(R"({"HttpStatusCode":500,"Message":")")) << r.body;
    }
    EXPECT_NE(post("/api/cashdesk/tickets-entetes/get", R"({"PAGINATED":true,"PAGESIZE":0})")
                  .body.find(R"("Message":"page_size should not be zero")"),
              std::string::npos);
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get", "{}").status, 200);
}

TEST_F(Headers, DebugPrintsTheStatementWithoutItsPage) {
    store_fixture();
    // One capture spans all three requests, so the output checks below also prove that two of them
    // print nothing.
    testing::internal::CaptureStdout();
    auto r = post(
        "/api/cashdesk/tickets-entetes/get",
        R"({"DEBUG":true,"PAGINATED":true,"PAGESIZE":1,"MD_CAISSE":"C1","ZTICKET_STATUS":[1,2]})");
    auto quiet = post("/api/cashdesk/tickets/get", R"({"DEBUG":false})");
    // This one asks for the debug line too, but fails on its sorting before the line is printed.
    auto panicked = post("/api/cashdesk/tickets/get", R"({"DEBUG":true,"SORT_COLUMN":"x"})");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 200);
    // Statuses 1 and 2 match B, C and E. The page size of 1 leaves only C, the newest, so paging
    // did apply to the query that ran.
    EXPECT_EQ(pieces_of(r.body), std::vector<std::string>{"C"});
    EXPECT_EQ(panicked.status, 500);
    const std::string select_start = "Generated SQL Query: SELECT \"VTQ_TICKENTETE\".\"ID\", ";
    ASSERT_TRUE(out.starts_with(select_start)) << out;
    // The text must end right after the ORDER BY, so a page limit in it would fail here. The
    // values appear written into the statement, and the conditions follow an order of their own:
    // the status comes before the desk although the body names the desk first.
    EXPECT_TRUE(out.ends_with(
        R"( FROM "VTQ_TICKENTETE" WHERE "VTQ_TICKENTETE"."ZTICKET_STATUS" IN (1, 2) AND "VTQ_TICKENTETE"."MD_CAISSE" = 'C1' ORDER BY "VTQ_TICKENTETE"."MD_DATE_CREATION" DESC)"
        "\n"))
        << out;
    // One line in all: the first request's. The one with DEBUG false and the one that failed add
    // none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST_F(Headers, UpdateWritesTheHeaderOfTheBodysPiece) {
    store_fixture();
    auto h = t::header("B", "2025-01-01");
    // A first update stores a value in CO_LIB, so that the second, which leaves it out, has
    // something to clear.
    h.CO_LIB = "first";
    ASSERT_EQ(post("/api/cashdesk/tickets-entetes/update/B", header_json(h)).status, 200);
    h.CO_LIB.reset();  // NULL, not the stored value
    h.ID = 99;
    h.DO_TOTALTTC = t::dec(12.5);
    // The path names A while the body is B's header. The piece in the body decides, so B is
    // written and A must stay untouched.
    auto r = post("/api/cashdesk/tickets-entetes/update/A", header_json(h));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(pieces_of(r.body), std::vector<std::string>{"B"});
    EXPECT_NE(r.body.find(R"("DO_TOTALTTC":12.5,)"), std::string::npos);
    // Row 1 is A with the total it was created with. Row 2 is B, still under ID 2 although the
    // body said 99, with CO_LIB cleared and the new total.
    EXPECT_EQ(rows("SELECT ID, CO_LIB, DO_TOTALTTC FROM VTQ_TICKENTETE WHERE DO_PIECE_INTERNAL IN "
                   "('A','B') ORDER BY ID"),
              (std::vector<std::string>{"1|NULL|15.9", "2|NULL|12.5"}));
}

// The earlier header goes only with its replacement: a refused insert leaves it in place.
TEST_F(Headers, ReturnHeaderReplacesThePieceAndDocumentTogether) {
    post("/api/cashdesk/tickets-entetes/create", header_json(t::header("R", "2025-01-01")));
    // The second header shares the piece R but belongs to another document, so a replacement that
    // looked at the piece alone would remove it too.
    auto other = t::header("R", "2025-01-09");
    other.MD_DOGID = "OTHER";
    post("/api/cashdesk/tickets-entetes/create", header_json(other));
    const auto before = snapshot();
    auto broken = t::header("R", "2025-02-01");
    // Without this required column the insert is refused. The old header has the same piece and
    // document and would be the one to go, so the unchanged snapshot shows that its removal does
    // not outlive the failed insert.
    broken.MD_CAISSIER.reset();
    EXPECT_EQ(post("/api/cashdesk/tickets-retour-entetes/create", header_json(broken)).status, 500);
    EXPECT_EQ(snapshot(), before);

    auto voucher = t::header("R", "2025-02-01");
    voucher.DO_TYPE_OP = "RETOUR";
    auto r = post("/api/cashdesk/tickets-retour-entetes/create", header_json(voucher));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(R"("DO_TYPE_OP":"RETOUR")"), std::string::npos);
    // The header of document OTHER is untouched. The voucher took the place of DOG-R's header as a
    // new row, which is why it now comes after OTHER in ID order.
    EXPECT_EQ(rows("SELECT MD_DOGID, MD_DATE_CREATION FROM VTQ_TICKENTETE ORDER BY ID"),
              (std::vector<std::string>{"OTHER|2025-01-09", "DOG-R|2025-02-01"}));
}

// There are no common rows here: each test stores the tickets it needs and may count whole tables.
class WholeTickets : public TicketApi {};

TEST_F(WholeTickets, CreateSaveAndFindRoundTrip) {
    auto created = post("/api/cashdesk/tickets/create", header_json(t::header("T-1")));
    EXPECT_EQ(created.status, 200);
    EXPECT_TRUE(created.body.ends_with(R"(},"LIGNES":[],"REGLEMENTS":[]})")) << created.body;

    // Two lines that are not the ticket's own: one with an empty piece and one of piece T-9.
    // Neither may come back under T-1.
    auto stray = t::line("T-1", "AR0");
    stray.DO_PIECE_INTERNAL = "";
    auto elsewhere = t::line("T-9", "AR9");
    dtos::VtqTickItemDto ticket{t::header("T-1"),
                                {t::line("T-1", "AR1", 2), stray, elsewhere},
                                {t::payment("T-1", "P1", 10, "2025-06-16 10:05:00"),
                                 t::payment("T-1", "P2", 5.9, "2025-06-16 10:06:00")}};
    // The path again does not matter: the ticket saved is the one named in the body's header, T-1,
    // not ANY.
    auto saved = post("/api/cashdesk/tickets/update/ANY", ticket_json(ticket));
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(t::values_of(saved.body, "AR_REF"), std::vector<std::string>{"AR1"});
    // Payments newest first.
    EXPECT_EQ(t::values_of(saved.body, "PK_ID"),
              (std::vector<std::string>{"PL-T-1-AR1", "P2", "P1"}));
    auto found = get("/api/cashdesk/tickets/find/T-1");
    EXPECT_EQ(found.body, saved.body);
    EXPECT_NE(found.body.find(R"("LIGNES":[{"AG_NO1":0,"AG_NO1LIB":null,)"), std::string::npos);
    // The foreign line was stored under its own piece rather than dropped or moved to T-1.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = 'T-9'"), "1");

    // Saving again replaces lines and payments; empty lists leave none.
    ticket.LIGNES.clear();
    // The second save has the same header and two empty lists, which mean that nothing is to
    // remain, not that the lists are left as they are.
    ticket.REGLEMENTS.clear();
    auto emptied = post("/api/cashdesk/tickets/update/T-1", ticket_json(ticket));
    EXPECT_TRUE(emptied.body.ends_with(R"(},"LIGNES":[],"REGLEMENTS":[]})"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE"), "1");  // T-9's line stays
}

// Whatever step of a save fails, the tables are as before the request.
TEST_F(WholeTickets, FailedSaveLeavesTheTicketAsItWas) {
    post("/api/cashdesk/tickets/create", header_json(t::header("T-1")));
    // A complete ticket is stored first, so that a save which removed the old rows before failing
    // would be seen in the snapshot.
    dtos::VtqTickItemDto ticket{
        t::header("T-1"), {t::line("T-1", "AR1")}, {t::payment("T-1", "P1", 10)}};
    ASSERT_EQ(post("/api/cashdesk/tickets/update/T-1", ticket_json(ticket)).status, 200);
    const auto before = snapshot();

    dtos::VtqTickItemDto broken{t::header("T-1"),
                                {t::line("T-1", "AR2"), t::line("T-1", "AR3")},
                                {t::payment("T-1", "P2", 1)}};
    // The changed total and the two new lines are acceptable in themselves; only the payment is
    // not. If the header or the lines were kept without it, the comparison at the end would fail.
    broken.ENTETE.DO_TOTALTTC = t::dec(1);
    broken.REGLEMENTS[0].N_REGLEMENT.reset();
    auto r = post("/api/cashdesk/tickets/update/T-1", ticket_json(broken));
    EXPECT_EQ(r.status, 400);
    // The message names the payment table, which confirms that the refusal came from the payment
    // and not from an earlier part of the ticket.
    EXPECT_EQ(r.body, bad_request("Execution Error: error returned from database: (code: 1299) "
                                  "NOT NULL constraint failed: VTQ_TICKREGLEMENT.N_REGLEMENT"));
    EXPECT_EQ(snapshot(), before);
}

// A ticket saved again with its lines changed one way or another: the stored lines end as the
// received ones, in their order, as if all were written anew; the lines it repeats from the first
// on keep their rows (and keys), the others are written after them.
TEST_F(WholeTickets, SavingAgainKeepsTheRepeatedLinesAndWritesTheRestInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> lines;  // AR_REF, quantity
        // This is the length of the run of equal lines from the start, not the number of equal
        // lines overall.
        std::size_t kept;                                   // rows left as they were
    };
    // With AR2 removed, AR3 moves from third to second place and no longer meets its old row, so
    // only AR1 is kept. With the first line replaced nothing is kept, although AR2 and AR3 are the
    // same as before: rows are read in ID order, and keeping them would put the new first line
    // last.
    const std::vector<Case> cases{
        {"the same again", {{"AR1", 1}, {"AR2", 1}, {"AR3", 1}}, 3},
        {"a line added", {{"AR1", 1}, {"AR2", 1}, {"AR3", 1}, {"AR4", 1}}, 3},
        {"the last one's quantity", {{"AR1", 1}, {"AR2", 1}, {"AR3", 2}}, 2},
        {"the middle one's quantity", {{"AR1", 1}, {"AR2", 3}, {"AR3", 1}}, 1},
        {"the middle one removed", {{"AR1", 1}, {"AR3", 1}}, 1},
        {"the last one removed", {{"AR1", 1}, {"AR2", 1}}, 2},
        {"the first one replaced", {{"AR9", 1}, {"AR2", 1}, {"AR3", 1}}, 0},
        {"none left", {}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own piece, so the rows left by one case do not enter the next one's
        // queries.
        const std::string piece = "K-" + std::to_string(++n);
        ASSERT_EQ(post("/api/cashdesk/tickets/create", header_json(t::header(piece))).status, 200);
        dtos::VtqTickItemDto ticket{
            t::header(piece),
            {t::line(piece, "AR1"), t::line(piece, "AR2"), t::line(piece, "AR3")},
            {t::payment(piece, "P1", 10)}};
        ASSERT_EQ(post("/api/cashdesk/tickets/update/" + piece, ticket_json(ticket)).status, 200);
        const std::string of_piece =
            " FROM VTQ_TICKLIGNE WHERE DO_PIECE_INTERNAL = '" + piece + "' ORDER BY ID";
        // Each entry is text such as `7|AR2`. The ID in front is what tells a row left in place
        // from one written again with the same content.
        const auto before = rows("SELECT ID, AR_REF" + of_piece);

        ticket.LIGNES.clear();
        std::vector<std::string> expected;
        for (auto [ar, qty] : c.lines) {
            ticket.LIGNES.push_back(t::line(piece, ar, qty));
            // The quantity goes through the JSON writer so that it has the form in which rows()
            // gives a stored decimal, with its fraction even for a whole number.
            expected.push_back(std::string(ar) + "|" +
                               json::to_json_text(json::Value::from_f64(qty)));
        }
        auto saved = post("/api/cashdesk/tickets/update/" + piece, ticket_json(ticket));
        ASSERT_EQ(saved.status, 200) << saved.body;
        std::vector<std::string> ars;
        for (auto [ar, qty] : c.lines) ars.push_back(ar);
        EXPECT_EQ(t::values_of(saved.body, "AR_REF"), ars);
        EXPECT_EQ(rows("SELECT AR_REF, DL_QTE" + of_piece), expected);
        const auto after = rows("SELECT ID, AR_REF" + of_piece);
        // This has to stop the case on a mismatch, because the loop below indexes both lists by
        // position.
        ASSERT_EQ(after.size(), c.lines.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i < c.kept)
                EXPECT_EQ(after[i], before[i]) << "line " << i << " written again";
            else
                EXPECT_GT(std::stoi(after[i]), std::stoi(before.back())) << "line " << i;
        }
        // The save must answer what is really stored, also when part of the rows were not written.
        EXPECT_EQ(get("/api/cashdesk/tickets/find/" + piece).body, saved.body);
    }
}

// The header's columns that the lookups search by, changed by a save, are stored and found by
// those lookups; left as they were, they stay.
TEST_F(WholeTickets, SavingAgainStoresTheHeadersSearchedColumns) {
    post("/api/cashdesk/tickets/create", header_json(t::header("H-1")));
    dtos::VtqTickItemDto ticket{t::header("H-1"), {}, {}};
    ASSERT_EQ(post("/api/cashdesk/tickets/update/H-1", ticket_json(ticket)).status, 200);
    // The last column, DO_TOTALTTC, is the one the first change leaves alone and the second change
    // alone touches.
    const std::string stored =
        "SELECT MD_CAISSE_SESSION, ZTICKET_STATUS, MD_DATE_CREATION, ZSYNCUP_FLAG, "
        "ZSYNCUP_STATUS, DO_TOTALTTC FROM VTQ_TICKENTETE";
    EXPECT_EQ(rows(stored), std::vector<std::string>{"S1|0|2025-06-16 10:00:00|0|pending|15.9"});

    ticket.ENTETE.MD_CAISSE_SESSION = "S2";
    ticket.ENTETE.ZTICKET_STATUS = 2;
    ticket.ENTETE.MD_DATE_CREATION = "2025-06-16 11:00:00";
    ticket.ENTETE.ZSYNCUP_FLAG = 1;
    ticket.ENTETE.ZSYNCUP_STATUS = "sent";
    ASSERT_EQ(post("/api/cashdesk/tickets/update/H-1", ticket_json(ticket)).status, 200);
    EXPECT_EQ(rows(stored), std::vector<std::string>{"S2|2|2025-06-16 11:00:00|1|sent|15.9"});
    // Reading the row shows that the values were stored; this lookup shows that a search by the
    // new values reaches it.
    EXPECT_EQ(pieces_of(post("/api/cashdesk/tickets-entetes/get",
                             R"({"MD_CAISSE_SESSION":"S2","ZTICKET_STATUS":[2]})")
                            .body),
              std::vector<std::string>{"H-1"});
    // The former values must stop matching, or the ticket would be listed under a session it has
    // left.
    EXPECT_EQ(post("/api/cashdesk/tickets-entetes/get",
                   R"({"MD_CAISSE_SESSION":"S1","ZTICKET_STATUS":[0]})")
                  .body,
              "[]");

    // Only an unsearched column changed: the searched ones stay as stored.
    ticket.ENTETE.DO_TOTALTTC = t::dec(20);
    // The five searched values are sent once more unchanged, so the row must show the same five
    // and only the new total.
    ASSERT_EQ(post("/api/cashdesk/tickets/update/H-1", ticket_json(ticket)).status, 200);
    EXPECT_EQ(rows(stored), std::vector<std::string>{"S2|2|2025-06-16 11:00:00|1|sent|20.0"});
}

TEST_F(WholeTickets, ListReadsEachHeaderAsAWholeTicket) {
    // B gets the newest date and so comes first. A and C share a date, and nothing below depends
    // on which of the two precedes the other.
    for (const char* p : {"A", "B", "C"}) {
        post("/api/cashdesk/tickets/create",
             header_json(t::header(p, std::string("2025-01-0") + (p[0] == 'B' ? "9" : "1"))));
    }
    // The line is added by its own route after the headers exist, and the list must still bring it
    // under B.
    post("/api/cashdesk/tickets-lignes/create",
         "[" + json::to_json_text(dtos::vtq_tick_item_ligne_dto_to_value(t::line("B", "AR1"))) +
             "]");
    auto all = post("/api/cashdesk/tickets/get", "{}");
    EXPECT_EQ(all.status, 200);
    EXPECT_TRUE(all.body.starts_with(R"([{"ENTETE":{)"));
    EXPECT_EQ(t::values_of(all.body, "AR_REF"), std::vector<std::string>{"AR1"});
    auto page = post("/api/cashdesk/tickets/get", R"({"PAGINATED":true,"PAGESIZE":1})");
    EXPECT_EQ(std::count(page.body.begin(), page.body.end(), 'E') > 0, true);
    // B twice means one header and its one line. A second ticket on the page would add its own
    // piece.
    EXPECT_EQ(pieces_of(page.body), (std::vector<std::string>{"B", "B"}));  // header and line
    EXPECT_EQ(post("/api/cashdesk/tickets/get", R"({"MD_CAISSE":"none"})").body, "[]");
}

// Several tickets of several lines and payments, the list read in one pass over each table: every
// line and payment comes back under its own ticket, in its own list's order, whatever the filter,
// sort or page; a header that shares its piece with a newer one answers the newer one, as find
// does; rows of a piece that no header has come back nowhere.
TEST_F(WholeTickets, ListPutsEachLineAndPaymentUnderItsOwnTicket) {
    // What one ticket is stored from. The lines and payments stand in the order in which they are
    // sent.
    struct Stored {
        const char* piece;
        const char* created;
        const char* session;
        int status;
        std::vector<const char*> lines;
        std::vector<std::pair<const char*, const char*>> payments;  // PK_ID, MD_DATE_CREATION
    };
    // The lines are out of alphabetical order, so a list sorted by article would show. AR1 occurs
    // in both A and D, C has no lines at all, and two of B's payments share the time 10:05.
    const std::vector<Stored> stored{
        {"A",
         "2025-01-03",
         "S1",
         2,
         {"AR3", "AR1", "AR2"},
         {{"P-A1", "2025-01-03 10:01"}, {"P-A2", "2025-01-03 10:02"}}},
        {"B",
         "2025-01-01",
         "S1",
         0,
         {"AR4", "AR5"},
         {{"P-B1", "2025-01-01 10:05"},
          {"P-B2", "2025-01-01 10:07"},
          {"P-B3", "2025-01-01 10:05"}}},
        {"C", "2025-01-05", "S1", 0, {}, {{"P-C1", "2025-01-05 10:00"}}},
        {"D", "2025-01-02", "S2", 0, {"AR6", "AR1"}, {{"P-D1", "2025-01-02 10:00"}}},
    };
    for (const Stored& s : stored) {
        dtos::VtqTickItemDto ticket{t::header(s.piece, s.created, s.session), {}, {}};
        ticket.ENTETE.ZTICKET_STATUS = s.status;
        for (const char* ar : s.lines) ticket.LIGNES.push_back(t::line(s.piece, ar));
        for (auto [pk, at] : s.payments)
            ticket.REGLEMENTS.push_back(t::payment(s.piece, pk, 1, at));
        ASSERT_EQ(post("/api/cashdesk/tickets/create", header_json(ticket.ENTETE)).status, 200);
        ASSERT_EQ(post(std::string("/api/cashdesk/tickets/update/") + s.piece, ticket_json(ticket))
                      .status,
                  200);
    }
    // A return header under B's piece, newer than B's own.
    auto back = t::header("B", "2025-01-06");
    // Another document number keeps B's first header from being replaced, so from here on piece B
    // has two headers.
    back.MD_DOGID = "DOG-B-RET";
    ASSERT_EQ(post("/api/cashdesk/tickets-retour-entetes/create", header_json(back)).status, 200);
    // Piece Z gets a line and a payment but no header, and no expected list below contains it.
    post("/api/cashdesk/tickets-lignes/create",
         "[" + json::to_json_text(dtos::vtq_tick_item_ligne_dto_to_value(t::line("Z", "AR9"))) +
             "]");
    post("/api/cashdesk/tickets-reglements/create",
         "[" +
             json::to_json_text(
                 dtos::vtq_tick_item_reglement_dto_to_value(t::payment("Z", "P-Z1", 1))) +
             "]");

    // piece|MD_DOGID|line PK_IDs|payment PK_IDs of one answered ticket.
    auto summary = [](const json::Value& item) {
        // An absent or null value becomes a dash, so it shows in the comparison instead of
        // stopping the test.
        auto text = [](const json::Value* v) {
            return v && !v->is_null() ? std::string(v->as_string()) : std::string("-");
        };
        const json::Value* head = item.find("ENTETE");
        std::string out =
            text(head->find("DO_PIECE_INTERNAL")) + "|" + text(head->find("MD_DOGID"));
        for (const char* list : {"LIGNES", "REGLEMENTS"}) {
            out += '|';
            bool first = true;
            for (const json::Value& row : item.find(list)->items()) {
                out += (first ? "" : ",") + text(row.find("PK_ID"));
                first = false;
            }
        }
        return out;
    };
    // Lines are in the order sent, payments newest first. In B, P-B2 of 10:07 leads, and P-B1 and
    // P-B3, equal at 10:05, keep the order in which they were sent.
    const std::string a = "A|DOG-A|PL-A-AR3,PL-A-AR1,PL-A-AR2|P-A2,P-A1";
    const std::string b = "B|DOG-B-RET|PL-B-AR4,PL-B-AR5|P-B2,P-B1,P-B3";
    const std::string c = "C|DOG-C||P-C1";
    const std::string d = "D|DOG-D|PL-D-AR6,PL-D-AR1|P-D1";
    struct Case {
        const char* body;
        std::vector<std::string> tickets;
    };
    // By date the headers run B's return, C, A, D, then B's own, and both headers of B answer the
    // ticket with DOG-B-RET, hence `b` twice. Page 2 of size 2 takes the third and fourth, A and
    // D. Status 0 leaves out A; sorted by piece that is B, B, C, D, cut to three.
    const std::vector<Case> cases{
        {"{}", {b, c, a, d, b}},
        {R"({"MD_CAISSE_SESSION":"S1"})", {b, c, a, b}},
        {R"({"PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":2})", {a, d}},
        {R"({"ZTICKET_STATUS":[0],"SORT_COLUMN":"do_piece_internal","SORT_DIRECTION":"asc",)"
         R"("PAGINATED":true,"PAGESIZE":3})",
         {b, b, c}},
        {R"({"MD_CAISSE":"none"})", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        auto r = post("/api/cashdesk/tickets/get", k.body);
        ASSERT_EQ(r.status, 200) << r.body;
        json::JsonReader reader(r.body);
        json::Value answer;
        // The answer must be one JSON value with nothing after it. A failure stops here, before
        // the items are read.
        ASSERT_TRUE(json::read_value(reader, answer) && reader.end_of_body());
        std::vector<std::string> got;
        for (const json::Value& item : answer.items()) {
            got.push_back(summary(item));
            // Each ticket is the one find answers for its piece, to the byte.
            const std::string piece(item.find("ENTETE")->find("DO_PIECE_INTERNAL")->as_string());
            // The item is written out again and compared with find's whole body, so the order of
            // keys and the form of numbers count too. Comparing inside EXPECT_TRUE keeps a failure
            // message down to the piece instead of two full tickets.
            EXPECT_TRUE(json::to_json_text(item) == get("/api/cashdesk/tickets/find/" + piece).body)
                << "ticket " << piece << " is not the one find answers";
        }
        // Order and repeats count: a list that gave the ticket of B only once would fail.
        EXPECT_EQ(got, k.tickets);
    }
}

}  // namespace
