// Lines, payments, pieces in progress and duplicates over the local API: batch creates and
// their limits, lists with their filters and orders, the updates and their error texts.
#include <gtest/gtest.h>

#include "ticket_api.hpp"
#include "ticket_json.hpp"
#include "ticket_records.hpp"

using namespace vtq;
using vtq::test::TicketApi;
namespace t = vtq::test;
using vtq::test::lines_json;
using vtq::test::payments_json;
using vtq::test::payment_json;
using vtq::test::duplicata_json;

namespace {

// The whole error body is compared as text, so the key order and spacing here matter. The text
// goes in without JSON escaping and must hold no quote or backslash. The status is fixed at 400,
// so this suits no other error code.
std::string message(std::string_view text) {
    return R"({"Message":")" + std::string(text) + R"(","status":400})";
}

// Collects the values of one key from a response by scanning its text, in the order they appear,
// which lets a test check row order with a single comparison. For [{"ID":3,"PK_ID":"U3"}] the key
// ID gives 3 and PK_ID gives U3. A key that never occurs gives an empty vector.
std::vector<std::string> values_of(const std::string& body, std::string_view key) {
    std::vector<std::string> out;
    // The opening quote is part of the needle, so a search for ID doesn't also match the end of
    // PK_ID.
    const std::string needle = "\"" + std::string(key) + "\":";
    for (std::size_t at = body.find(needle); at != std::string::npos; at = body.find(needle, at)) {
        at += needle.size();
        // A value ends at the first comma or closing brace, even inside a string, so this works
        // only for keys whose values contain neither.
        std::size_t end = body.find_first_of(",}", at);
        std::string v = body.substr(at, end - at);
        // Strings lose their quotes, while numbers and null stay as written. The size check keeps
        // the length from wrapping below zero on a lone quote.
        if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
        out.push_back(v);
    }
    return out;
}

using Lines = TicketApi;

// The expected IDs 1 and 2 rely on the table being empty at the start. The first line asks for ID
// 7 and is stored as 1, so the posted ID has no say in the key.
TEST_F(Lines, CreateStoresTheBatchUnderNewKeysAndAnswers201) {
    auto with_id = t::line("T-1", "AR1");
    with_id.ID = 7;
    auto both = lines_json({with_id});
    // Puts an empty record before the closing bracket, turning [{...}] into [{...},{}]. Raw text
    // is used so that the second record has no keys at all.
    both.insert(both.size() - 1, ",{}");
    auto r = post("/api/cashdesk/tickets-lignes/create", both);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"status":"success"})");
    EXPECT_EQ(r.header_or("content-type"), "application/json");
    // {} stores 0 in the defaulted integers and the three flags, NULL elsewhere.
    EXPECT_EQ(rows("SELECT ID, AR_REF, DE_NO, DL_TIMBRE, EST_SOUSTOTAL, Z_CHECKED, DL_QTE FROM "
                   "VTQ_TICKLIGNE ORDER BY ID"),
              (std::vector<std::string>{"1|AR1|1|0|0|0|1.0", "2|NULL|0|0|0|0|NULL"}));
    // An empty batch is accepted and adds nothing, while an object in place of the array is
    // refused with 422; the count therefore stays at 2.
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/create", "[]").status, 201);
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/create", "{}").status, 422);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE"), "2");
}

// Pins the largest batch that one insert can carry: 399 lines pass and 400 fail. If SQLite runs
// with its usual default of 32766 bound variables, this fits 82 values a line, since 399 x 82 =
// 32718 and 400 x 82 = 32800. An extra bound column would lower the limit and break this test.
TEST_F(Lines, OneStatementPerBatchUpToTheBoundVariableLimit) {
    std::vector<dtos::VtqTickItemLigneDto> lines(399, t::line("B", "AR"));
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/create", lines_json(lines)).status, 201);
    lines.push_back(t::line("B", "AR"));
    auto r = post("/api/cashdesk/tickets-lignes/create", lines_json(lines));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, message("Execution Error: error returned from database: (code: 1) too many "
                              "SQL variables"));
    // The refused batch leaves no partial rows. The 399 stored lines are copies with one PK_ID, so
    // the table accepts repeats of it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE"), "399");
}

// Each line differs from the others in a field that some case filters on: b has DE_NO 0 and c has
// piece T-2 and session S2. The lists are expected in creation order.
TEST_F(Lines, ListFiltersByEqualityOnly) {
    auto a = t::line("T-1", "AR1");
    auto b = t::line("T-1", "AR2");
    b.DE_NO = 0;
    auto c = t::line("T-2", "AR1");
    c.MD_CAISSE_SESSION = "S2";
    post("/api/cashdesk/tickets-lignes/create", lines_json({a, b, c}));
    struct Case {
        const char* body;
        std::vector<std::string> refs;
    };
    // Several keys must match together, and text matches by exact case, so ar1 finds nothing.
    // DE_NO 0 is a real filter value and not a missing one, whereas a null value or an unknown key
    // narrows nothing.
    const Case cases[] = {
        {"{}", {"AR1", "AR2", "AR1"}},
        {R"({"DO_PIECE_INTERNAL":"T-1"})", {"AR1", "AR2"}},
        {R"({"AR_REF":"AR1","MD_CAISSE_SESSION":"S2"})", {"AR1"}},
        {R"({"DE_NO":0})", {"AR2"}},
        {R"({"AR_REF":"ar1"})", {}},
        {R"({"AR_REF":null,"OTHER":1})", {"AR1", "AR2", "AR1"}},
        {R"({"DO_PIECE_INTERNAL":"none"})", {}},
    };
    for (const Case& k : cases) {
        auto r = post("/api/cashdesk/tickets-lignes/get", k.body);
        EXPECT_EQ(r.status, 200) << k.body;
        EXPECT_EQ(values_of(r.body, "AR_REF"), k.refs) << k.body;
    }
    // A value of the wrong JSON type gives 422, but a body that is no JSON at all gives 400.
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/get", R"({"DE_NO":"1"})").status, 422);
    EXPECT_EQ(post("/api/cashdesk/tickets-lignes/get", "").status, 400);
}

using Payments = TicketApi;

// A payment created without N_DEVISE_ENABLE is stored with 0, unlike in the update, where the
// missing flag is refused. As with lines, the posted ID 7 is replaced by 1.
TEST_F(Payments, CreateStoresAllOrNothing) {
    auto flagged = t::payment("T-1", "P1", 1);
    flagged.N_DEVISE_ENABLE = true;
    flagged.ID = 7;
    auto unflagged = t::payment("T-1", "P2", 2);
    unflagged.N_DEVISE_ENABLE.reset();
    EXPECT_EQ(
        post("/api/cashdesk/tickets-reglements/create", payments_json({flagged, unflagged})).status,
        201);
    EXPECT_EQ(rows("SELECT ID, PK_ID, N_DEVISE_ENABLE FROM VTQ_TICKREGLEMENT ORDER BY ID"),
              (std::vector<std::string>{"1|P1|1", "2|P2|0"}));

    auto no_pk = t::payment("T-1", "P4", 4);
    no_pk.PK_ID.reset();
    // The valid P3 stands before the record without a PK_ID, so the test can tell whether a
    // failing batch leaves its good rows behind.
    auto r = post("/api/cashdesk/tickets-reglements/create",
                  payments_json({t::payment("T-1", "P3", 3), no_pk}));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, message("Execution Error: error returned from database: (code: 1299) NOT "
                              "NULL constraint failed: VTQ_TICKREGLEMENT.PK_ID"));
    // The same limit as for lines, with a narrower record: under a ceiling of 32766 variables, 34
    // values a payment give 963 x 34 = 32742, which fits, and 964 x 34 = 32776, which doesn't.
    std::vector<dtos::VtqTickItemReglementDto> many(963, t::payment("B", "P", 1));
    EXPECT_EQ(post("/api/cashdesk/tickets-reglements/create", payments_json(many)).status, 201);
    many.push_back(t::payment("B", "P", 1));
    auto over = post("/api/cashdesk/tickets-reglements/create", payments_json(many));
    EXPECT_EQ(over.status, 400);
    EXPECT_NE(over.body.find("too many SQL variables"), std::string::npos);
    // 965 is the first 2 payments plus the 963 of the full batch. P3 and the 964 refused payments
    // add nothing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKREGLEMENT"), "965");
}

// The dates, pieces and amounts put the three payments in different orders: by date P3, P1, P2, by
// piece P2, P1, P3 and by amount P1, P2, P3.
TEST_F(Payments, ListSortsByTheListedColumnsOnly) {
    auto p1 = t::payment("B", "P1", 1, "2025-01-02");
    auto p2 = t::payment("A", "P2", 2, "2025-01-03");
    p2.MD_CAISSE_SESSION = "S0";
    auto p3 = t::payment("C", "P3", 3, "2025-01-01");
    post("/api/cashdesk/tickets-reglements/create", payments_json({p1, p2, p3}));
    struct Case {
        const char* body;
        std::vector<std::string> pks;
    };
    // With no sort column the list runs newest first, and a direction on its own changes nothing.
    // RG_MONTANT is accepted but doesn't sort by amount: the expected P3, P1, P2 is the date
    // order, oldest first, so the direction still counts there.
    const Case cases[] = {
        {"{}", {"P2", "P1", "P3"}},
        {R"({"SORT_COLUMN":"do_piece_internal","SORT_DIRECTION":"asc"})", {"P2", "P1", "P3"}},
        {R"({"SORT_COLUMN":"do_piece_internal","SORT_DIRECTION":"desc"})", {"P3", "P1", "P2"}},
        {R"({"SORT_COLUMN":"md_caisse_session","SORT_DIRECTION":"asc","DO_PIECE_INTERNAL":"A"})",
         {"P2"}},
        {R"({"SORT_COLUMN":"RG_MONTANT","SORT_DIRECTION":"asc"})", {"P3", "P1", "P2"}},
        {R"({"SORT_DIRECTION":"asc"})", {"P2", "P1", "P3"}},
        {R"({"MD_CAISSE_SESSION":"S1"})", {"P1", "P3"}},
    };
    for (const Case& c : cases) {
        auto r = post("/api/cashdesk/tickets-reglements/get", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(values_of(r.body, "PK_ID"), c.pks) << c.body;
    }
    // This body names a column but no direction, and is answered with 500 rather than a 400
    // message.
    EXPECT_EQ(post("/api/cashdesk/tickets-reglements/get", R"({"SORT_COLUMN":"x"})").status, 500);
}

// Two payments of the same piece are stored so that the update must pick by PK_ID as well; P1 has
// to come out unchanged.
TEST_F(Payments, UpdateChangesThePaymentOfTheRecord) {
    auto p1 = t::payment("T-1", "P1", 10);
    auto p2 = t::payment("T-1", "P2", 20);
    post("/api/cashdesk/tickets-reglements/create", payments_json({p1, p2}));
    // The payment fix of a closed ticket: each record with its own PK_ID, another mode.
    p2.N_REGLEMENT = "4";
    p2.N_REGLEMENTLIB = "Carte";
    p2.RG_REFERENCE.reset();
    p2.ID = 1;  // the row's ID is kept whatever the record says
    auto r = post("/api/cashdesk/tickets-reglements/update", payment_json(p2));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"status":"success"})");
    EXPECT_EQ(rows("SELECT ID, PK_ID, N_REGLEMENT FROM VTQ_TICKREGLEMENT ORDER BY ID"),
              (std::vector<std::string>{"1|P1|1", "2|P2|4"}));

    // Taken after the successful update, so that each refused one below can be shown to write
    // nothing.
    const auto before = snapshot();
    // PK_ID P1 exists, but under T-1. The refusal shows that the piece must match too.
    auto unknown = t::payment("T-9", "P1", 1);
    auto no_piece = t::payment("T-1", "P1", 1);
    no_piece.DO_PIECE_INTERNAL.reset();
    auto no_flag = t::payment("T-1", "P1", 1);
    no_flag.N_DEVISE_ENABLE.reset();
    struct Case {
        std::string body, answer;
    };
    // A missing piece number prints as empty text, hence the two spaces before "not found". The
    // record without a flag gets past the lookup and fails in the database, because the update
    // doesn't fill in 0 as the create does.
    const Case cases[] = {
        {payment_json(unknown),
         message("Custom Error: Ticket with DO_PIECE_INTERNAL T-9 not found")},
        {payment_json(no_piece), message("Custom Error: Ticket with DO_PIECE_INTERNAL  not found")},
        {payment_json(no_flag),
         message("Execution Error: error returned from database: (code: 1299) NOT NULL "
                 "constraint failed: VTQ_TICKREGLEMENT.N_DEVISE_ENABLE")},
    };
    for (const Case& c : cases) {
        auto e = post("/api/cashdesk/tickets-reglements/update", c.body);
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.body, c.answer);
        EXPECT_EQ(snapshot(), before);
    }
}

using Pieces = TicketApi;

// Follows three rows through their whole life, so the order of the steps matters: the lists need
// all three, and the deletes then count down to none. Rows 1 and 3 are at C1 and row 2 at C2; rows
// 2 and 3 have session S9 and no DC_PIECE.
TEST_F(Pieces, CreateListUpdateAndDelete) {
    auto first = post(
        "/api/cashdesk/tickcurrentpieces/create",
        R"({"ID":77,"PK_ID":"U1","MD_SITEGID":"SITE1","MD_CAISSE":"C1","DC_PIECE":"C1-000001"})");
    EXPECT_EQ(first.status, 200);
    // The create answers with the stored row, its absent fields as null and ID 1 in place of the
    // posted 77.
    EXPECT_EQ(
        first.body,
        R"({"DC_PIECE":"C1-000001","ID":1,"MD_CAISSE":"C1","MD_CAISSE_SESSION":null,"MD_SITE":null,"MD_SITEGID":"SITE1","PK_ID":"U1"})");
    post("/api/cashdesk/tickcurrentpieces/create",
         R"({"PK_ID":"U2","MD_SITEGID":"SITE1","MD_CAISSE":"C2","MD_CAISSE_SESSION":"S9"})");
    post("/api/cashdesk/tickcurrentpieces/create",
         R"({"PK_ID":"U3","MD_SITEGID":"SITE1","MD_CAISSE":"C1","MD_CAISSE_SESSION":"S9"})");
    struct Case {
        const char* body;
        std::vector<std::string> ids;
    };
    // Without a sort the highest ID comes first. Only lower-case asc turns the order round; ASC
    // still gives 3, 2, 1. The expected 1, 2, 3 is creation order and not that of the DC_PIECE
    // values, since SQLite sorts NULL first and would put rows 2 and 3 ahead of row 1. Pages count
    // from 1: with size 2, page 1 holds 3 and 2, and page 2 holds 1. An empty MD_CAISSE is a
    // filter that matches nothing.
    const Case cases[] = {
        {"{}", {"3", "2", "1"}},
        {R"({"SORT_COLUMN":"DC_PIECE","SORT_DIRECTION":"asc"})", {"1", "2", "3"}},
        {R"({"SORT_COLUMN":"DC_PIECE","SORT_DIRECTION":"ASC"})", {"3", "2", "1"}},
        {R"({"SORT_DIRECTION":"asc"})", {"3", "2", "1"}},
        {R"({"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1,"MD_SITEGID":"SITE1","MD_CAISSE":"C1"})",
         {"3"}},
        {R"({"PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":2})", {"1"}},
        {R"({"PAGINATED":false,"PAGESIZE":1})", {"3", "2", "1"}},
        {R"({"MD_CAISSE":""})", {}},
    };
    for (const Case& c : cases) {
        auto r = post("/api/cashdesk/tickcurrentpieces/get", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(values_of(r.body, "ID"), c.ids) << c.body;
    }
    // As with payments, a sort column without a direction gives 500.
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/get", R"({"SORT_COLUMN":"ID"})").status, 500);
    EXPECT_EQ(
        post("/api/cashdesk/tickcurrentpieces/get", R"({"PAGINATED":true,"PAGESIZE":0})").status,
        500);
    // A negative size is refused with 422 even though the body asks for no paging, whereas a size
    // of 0 gives 500 once paging is on.
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/get", R"({"PAGESIZE":-1})").status, 422);

    // The row is the body's PK_ID, whatever the path says; absent keys become NULL.
    auto updated = post(
        "/api/cashdesk/tickcurrentpieces/update/123",
        R"({"ID":5,"PK_ID":"U1","MD_SITEGID":"SITE1","MD_CAISSE":"C1","DC_PIECE":"C1-000002"})");
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(
        updated.body,
        R"({"DC_PIECE":"C1-000002","ID":1,"MD_CAISSE":"C1","MD_CAISSE_SESSION":null,"MD_SITE":null,"MD_SITEGID":"SITE1","PK_ID":"U1"})");
    // Row 1 exists, yet the 1 in the path doesn't stand in for the missing PK_ID, which prints as
    // empty text in the message.
    auto missing = post("/api/cashdesk/tickcurrentpieces/update/1", R"({"DC_PIECE":"x"})");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body, message("Custom Error: Ticket with PK_ID  not found"));

    // Z closing's delete of a session, then the cash desk's.
    auto deleted = post("/api/cashdesk/tickcurrentpieces/delete",
                        R"({"MD_CAISSE_SESSION":"S9","MD_SITEGID":"X"})");
    EXPECT_EQ(deleted.body, R"({"message":"Items deleted successfully"})");
    // Both S9 rows are gone although their site is SITE1 and the body said X, so the site doesn't
    // narrow a delete by session. U1 stays because it has no session.
    EXPECT_EQ(rows("SELECT PK_ID FROM VTQ_TICKCURRENTPIECE"), std::vector<std::string>{"U1"});
    // A delete that matches no row still answers 200.
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/delete", R"({"MD_CAISSE":"C9"})").status, 200);
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/delete", "{}", "text/plain").status, 415);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKCURRENTPIECE"), "1");
    // A null MD_CAISSE acts as no filter, so this removes the remaining row even though its
    // MD_CAISSE is C1. It has to come after the other delete checks, which need that row.
    EXPECT_EQ(post("/api/cashdesk/tickcurrentpieces/delete", R"({"MD_CAISSE":null})").status, 200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKCURRENTPIECE"), "0");
}

using Duplicates = TicketApi;

// Most steps build on rows stored earlier: D-1 twice, with different dates, then D-2, the newest
// of all.
TEST_F(Duplicates, CreateFindListAndUpdate) {
    auto d = t::duplicata("D-1", "2025-01-02");
    d.ZSYNCUP_FLAG.reset();
    auto created = post("/api/cashdesk/duplicatas/create", duplicata_json(d));
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(
        created.body,
        R"({"DO_DATE":"2025-01-02","DO_PIECE_INTERNAL":"T-1","DO_TYPE_OP":"VENTE","DUP_DATE":"2025-01-02","DUP_DATE_UTC":"2025-01-02","DUP_MOTIF":1,"DUP_MOTIF_AUTRE":null,"DUP_MOTIF_LIB":null,"DUP_NUMIMP":1,"DUP_PIECE_INTERNAL":"D-1","DUP_PIECE_INTERNAL_PREVIOUS":null,"DUP_SIGNATURE":null,"DUP_SIGNATURE_DATA":null,"DUP_SIGNATURE_DATETIME":null,"DUP_SIGNATURE_OFFLINE":null,"DUP_SIGNATURE_PREVIOUS":null,"DUP_SIGNATURE_REPORT":null,"MD_CAISSE":"C1","MD_CAISSE_LIB":"Caisse 1","MD_CAISSE_SESSION":"S1","MD_CAISSIERGID":"K1","MD_CAISSIER_LIB":"LOPEZ","MD_DATE_CREATION":"2025-01-02","MD_LOCALGID":"L1","MD_SITEGID":"SITE1","VTQ_APP_VERSION":null,"ZSYNCUP_DATETIME":"","ZSYNCUP_ERROR_MESSAGE":"","ZSYNCUP_FEEDID":"","ZSYNCUP_FLAG":0,"ZSYNCUP_STATUS":"pending"})");
    // The answer above carries neither ID nor MD_CAISSIER, so both are read from the table.
    EXPECT_EQ(rows("SELECT ID, MD_CAISSIER FROM VTQ_TICKDUPLICATA"),
              std::vector<std::string>{"1|NULL"});
    // Another duplicate under a stored number is stored; the create answers the newest of the
    // number, as find does.
    auto older = t::duplicata("D-1", "2025-01-01");
    // A different DUP_NUMIMP makes the two D-1 rows distinguishable in the lists below.
    older.DUP_NUMIMP = 2;
    auto second = post("/api/cashdesk/duplicatas/create", duplicata_json(older));
    EXPECT_EQ(second.status, 200);
    // The row just stored is dated 2025-01-01, so the answer is the earlier-created one of
    // 2025-01-02.
    EXPECT_EQ(second.body, created.body);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VTQ_TICKDUPLICATA"), "2");
    EXPECT_EQ(get("/api/cashdesk/duplicatas/find/D-1").body, created.body);
    auto none = get("/api/cashdesk/duplicatas/find/D%209");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.body, message("Custom Error: Duplicata not found"));

    struct Case {
        const char* body;
        std::vector<std::string> numimp;
    };
    post("/api/cashdesk/duplicatas/create", duplicata_json(t::duplicata("D-2", "2025-01-03")));
    // The default order is newest first: D-2, then the D-1 of 2025-01-02, then the older one with
    // DUP_NUMIMP 2. Besides plain values, a filter may be an operator object or an array of
    // accepted values. ZSYNCAGENTUP_FLAG narrows nothing here. Upper-case ASC again doesn't
    // ascend, or the 2 would come first.
    const Case cases[] = {
        {"{}", {"1", "1", "2"}},
        {R"({"DUP_PIECE_INTERNAL":{"operator":"ne","value":"D-1"}})", {"1"}},
        {R"({"ZSYNCUP_STATUS":["pending","error"],"ZSYNCAGENTUP_FLAG":5})", {"1", "1", "2"}},
        {R"({"SORT_COLUMN":"DUP_DATE_UTC","SORT_DIRECTION":"ASC"})", {"1", "1", "2"}},
        {R"({"SORT_COLUMN":"dup_piece_internal","SORT_DIRECTION":"asc","PAGINATED":true,"PAGESIZE":1})",
         {"1"}},
        {R"({"ZSYNCUP_FLAG":1})", {}},
    };
    for (const Case& c : cases) {
        auto r = post("/api/cashdesk/duplicatas/get", c.body);
        EXPECT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(values_of(r.body, "DUP_NUMIMP"), c.numimp) << c.body;
    }
    EXPECT_EQ(post("/api/cashdesk/duplicatas/get", R"({"PAGINATED":true,"PAGENUMBER":0})").status,
              500);

    // The sync-up's update: the upload state changed, the rest sent back as read.
    auto sent = t::duplicata("D-2", "2025-01-03");
    sent.ZSYNCUP_FLAG = 1;
    sent.ZSYNCUP_STATUS = "sent";
    // The path says X and the row is still found, so the key is the body's DUP_PIECE_INTERNAL.
    auto updated = post("/api/cashdesk/duplicatas/update/X", duplicata_json(sent));
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(values_of(updated.body, "ZSYNCUP_STATUS"), std::vector<std::string>{"sent"});
    const auto before = snapshot();
    // Copied from the accepted record, so the site is the one thing that can cause the refusal.
    auto no_site = sent;
    no_site.MD_SITEGID.reset();
    auto refused = post("/api/cashdesk/duplicatas/update/D-2", duplicata_json(no_site));
    EXPECT_EQ(refused.body, message("Execution Error: error returned from database: (code: 1299) "
                                    "NOT NULL constraint failed: VTQ_TICKDUPLICATA.MD_SITEGID"));
    auto no_key = sent;
    // D-2 in the path is a stored number, but it doesn't replace the key missing from the body.
    no_key.DUP_PIECE_INTERNAL.reset();
    EXPECT_EQ(post("/api/cashdesk/duplicatas/update/D-2", duplicata_json(no_key)).body,
              message("Custom Error: Duplicata with DUP_PIECE_INTERNAL  not found"));
    // A create without the required columns answers 500, where the update above reports the
    // constraint in a message. The last comparison covers this create and both refused updates.
    EXPECT_EQ(post("/api/cashdesk/duplicatas/create", "{}").status, 500);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
