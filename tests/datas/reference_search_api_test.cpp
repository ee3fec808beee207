// The searches of the customer and article lists, the debug line of the reference routes, and
// the lists that fail whole: over sockets, each suite on tables of its own.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reference_fixture.hpp"

namespace vtq::test {
namespace {

// The name becomes part of the GoogleTest test name, so it must be unique in its suite and hold
// only letters, digits and underscores. The ids are compared as one string, so "6,1" also fixes
// the order of the rows.
struct SearchCase {
    std::string name;
    std::string body;
    std::string ids;
};

// GoogleTest prints a parameter through this, so a failed case shows the JSON that was sent.
std::ostream& operator<<(std::ostream& os, const SearchCase& c) { return os << c.body; }

// ------------------------------------------------------------------ customers

ReferenceServer& customers() {
    // Built on the first call and shared by every later one, from any thread. It is never deleted
    // and the debug line tests use it too, so a test that changed its tables would alter what the
    // others see.
    static ReferenceServer* s = [] {
        auto* srv = new ReferenceServer;
        using R = RowCells;
        // The expected ids are positions in this list, so a row inserted in the middle shifts
        // them.
        srv->filler().fill(
            entity::tables::f_client,
            {
                /*1*/ R{{"CT_NUM", "C001"},
                        {"CT_INTITULE", "COMPTOIR SA"},
                        {"CT_TELEPHONE", "06 12 34 56 78"},
                        {"CO_NO", std::int64_t{7}}},
                /*2*/
                R{{"CT_NUM", "CA1"},
                  {"CT_INTITULE", "Élise"},
                  {"CT_TELEPHONE", "0612345678"},
                  {"CO_NO", std::int64_t{0}}},
                /*3*/
                R{{"CT_NUM", "CB1"},
                  {"CT_INTITULE", "O'Neil \"Jr\""},
                  {"CT_TELEPHONE", "06\t12\t34"},
                  {"CO_NO", std::int64_t{-1}}},
                /*4*/
                R{{"CT_NUM", "N4"}, {"CT_INTITULE", "n4"}, {"CT_TELEPHONE", ""}, {"CO_NO", Null{}}},
                /*5*/
                R{{"CT_NUM", "X100"},
                  {"CT_INTITULE", "b\\c"},
                  {"CT_TELEPHONE", ""},
                  {"CO_NO", std::int64_t{8}}},
                /*6*/
                R{{"CT_NUM", "Z"},
                  {"CT_INTITULE", "z"},
                  {"CT_TELEPHONE", "01 10 00"},
                  {"CO_NO", std::int64_t{7}}},
            });
        return srv;
    }();
    return *s;
}

class CustomerSearch : public ::testing::TestWithParam<SearchCase> {};

// The text is looked for anywhere in CT_NUM, CT_INTITULE or CT_TELEPHONE, the telephone being
// compared with blanks removed on both sides. "06 12 34" becomes 061234 and finds rows 1 and 2;
// the tabs in row 3 stay, so it is not found.
TEST_P(CustomerSearch, MatchesReferenceNameOrTelephone) {
    HttpResponse r = customers().list("fclients", GetParam().body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(ids_of(r.body), GetParam().ids);
}

// Wildcards in the text keep their meaning: "C_1" finds CA1 and CB1 but not C001, and "10%" finds
// X100 and the telephone 01 10 00, read as 011000. LIKE folds ASCII case only, so "élise" misses
// "Élise"; the CT_NUM field is compared exactly, so "c001" finds nothing there. With
// COLLABORATEUR_ONLY true, CO_NO 7 takes 7 and anything up to 0, giving 6,3,2,1; with false, just
// 6,1. The null of row 4 passes neither.
INSTANTIATE_TEST_SUITE_P(
    Fclients, CustomerSearch,
    ::testing::Values(
        SearchCase{"NoBody", "{}", "6,5,4,3,2,1"},
        SearchCase{"OnlyTheFlag", R"({"COLLABORATEUR_ONLY":true})", "6,5,4,3,2,1"},
        SearchCase{"Empty", R"({"SEARCH":""})", "6,5,4,3,2,1"},
        SearchCase{"TelephoneWithoutBlanks", R"({"SEARCH":"06 12 34"})", "2,1"},
        SearchCase{"BlanksOnly", R"({"SEARCH":"   "})", "6,5,4,3,2,1"},
        SearchCase{"BlanksOnlyNeedsATelephone", R"({"SEARCH":"   ","ID":4})", "4"},
        SearchCase{"TabIsKept", R"({"SEARCH":"061234"})", "2,1"},
        SearchCase{"CaseOfAsciiFolded", R"({"SEARCH":"comptoir"})", "1"},
        SearchCase{"AccentNotFolded", R"({"SEARCH":"élise"})", ""},
        SearchCase{"Underscore", R"({"SEARCH":"C_1"})", "3,2"},
        SearchCase{"Percent", R"({"SEARCH":"10%"})", "6,5"},
        SearchCase{"ReferenceExact", R"({"CT_NUM":"c001"})", ""},
        SearchCase{"ReferenceBySearch", R"({"SEARCH":"c001"})", "1"},
        SearchCase{"Quotes", R"({"SEARCH":"O'Neil \"J"})", "3"},
        SearchCase{"BackslashOrdinary", R"({"SEARCH":"b\\c"})", "5"},
        SearchCase{"Null", R"({"SEARCH":null})", "6,5,4,3,2,1"},
        SearchCase{"CollaboratorOnly", R"({"CO_NO":7,"COLLABORATEUR_ONLY":true})", "6,3,2,1"},
        SearchCase{"CollaboratorExact", R"({"CO_NO":7,"COLLABORATEUR_ONLY":false})", "6,1"},
        SearchCase{"CollaboratorZero", R"({"CO_NO":0,"COLLABORATEUR_ONLY":true})", "3,2"},
        SearchCase{"LookupOfOwnCustomer",
                   R"({"CT_NUM":"CA1","CO_NO":7,"COLLABORATEUR_ONLY":true,"PAGINATED":true,)"
                   R"("PAGESIZE":1,"PAGENUMBER":1})",
                   "2"},
        SearchCase{"LookupOfOtherCustomer",
                   R"({"CT_NUM":"X100","CO_NO":7,"COLLABORATEUR_ONLY":true})", ""},
        SearchCase{"SearchAndGroup", R"({"SEARCH":"0","CO_NO":7,"COLLABORATEUR_ONLY":true})",
                   "6,3,2,1"},
        SearchCase{"SearchPaged", R"({"SEARCH":"","PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":1})",
                   "6,5"}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------------ articles

ReferenceServer& articles() {
    static ReferenceServer* s = [] {
        auto* srv = new ReferenceServer;
        using R = RowCells;
        // The text 50 begins AR_REF in row 3 and AR_CODEBARRE in row 4, so the search "50%" gives
        // 4,3 only if both columns are tried.
        srv->filler().fill(
            entity::tables::f_article,
            {
                /*1*/ R{{"AR_REF", "A1"}, {"AR_DESIGN", "ABC"}, {"AR_CODEBARRE", "1234"}},
                /*2*/ R{{"AR_REF", "A2"}, {"AR_DESIGN", "abcd"}, {"AR_CODEBARRE", "777"}},
                /*3*/ R{{"AR_REF", "500"}, {"AR_DESIGN", "ÉTÉ"}, {"AR_CODEBARRE", "9"}},
                /*4*/ R{{"AR_REF", "B\\1"}, {"AR_DESIGN", "zzz"}, {"AR_CODEBARRE", "50x"}},
            });
        return srv;
    }();
    return *s;
}

class ArticleSearch : public ::testing::TestWithParam<SearchCase> {};

// Unlike the customer search, nothing is added around the text or removed from it: the client
// supplies its own wildcards.
TEST_P(ArticleSearch, MatchesThePatternAsSent) {
    HttpResponse r = articles().list("farticles", GetParam().body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(ids_of(r.body), GetParam().ids);
}

// Without a wildcard, LIKE must match the whole value, though ASCII case is still folded: "abc"
// finds ABC but not abcd, and "%abc%" finds both. An empty search therefore finds nothing here,
// while null leaves the filter out and returns all four rows. Other fields are joined with AND, so
// A1 together with "%zzz%", which only row 4 satisfies, gives an empty list.
INSTANTIATE_TEST_SUITE_P(
    Farticles, ArticleSearch,
    ::testing::Values(SearchCase{"Empty", R"({"SEARCH":""})", ""},
                      SearchCase{"AnyText", R"({"SEARCH":"%"})", "4,3,2,1"},
                      SearchCase{"NoWildcardIsEquality", R"({"SEARCH":"abc"})", "1"},
                      SearchCase{"Containment", R"({"SEARCH":"%abc%"})", "2,1"},
                      SearchCase{"AccentNotFolded", R"({"SEARCH":"%é%"})", ""},
                      SearchCase{"Underscore", R"({"SEARCH":"12_4"})", "1"},
                      SearchCase{"Prefix", R"({"SEARCH":"50%"})", "4,3"},
                      SearchCase{"Backslash", R"({"SEARCH":"B\\1"})", "4"},
                      SearchCase{"Null", R"({"SEARCH":null})", "4,3,2,1"},
                      SearchCase{"FoundByDesignation", R"({"SEARCH":"ABCD"})", "2"},
                      SearchCase{"ReferenceExact", R"({"AR_REF":"a1"})", ""},
                      SearchCase{"ReferenceBySearch", R"({"SEARCH":"a1"})", "1"},
                      SearchCase{"TwoArticles", R"({"ID":1,"AR_REF":"A2"})", ""},
                      SearchCase{"BothMustHold", R"({"AR_REF":"A1","SEARCH":"%zzz%"})", ""},
                      SearchCase{"SearchFirstInBody", R"({"SEARCH":"%","ID":4})", "4"},
                      SearchCase{"Paged",
                                 R"({"SEARCH":"%","PAGINATED":true,"PAGESIZE":3,)"
                                 R"("PAGENUMBER":1})",
                                 "4,3,2"}),
    [](const auto& info) { return info.param.name; });

TEST(ArticleSearchLimits, PatternLongerThanSqliteTakesIsADatabaseError) {
    // SQLite's default limit for a LIKE pattern is 50000 bytes, so 50001 letters are one too many.
    HttpResponse r =
        articles().list("farticles", "{\"SEARCH\":\"" + std::string(50001, 'a') + "\"}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body,
              R"({"Message":"Query Error: error returned from database: (code: 1) LIKE or GLOB )"
              R"(pattern too complex","status":400})");
}

// ------------------------------------------------------------------ the debug line

struct DebugCase {
    std::string name;
    std::string route;
    std::string body;
    // Checked apart from the line, because a request can print its statement and still fail:
    // BeforePageSizeZero expects both a line and a 500.
    int status;
    std::string line;  // from " FROM " on, or empty when no line is printed
};

std::ostream& operator<<(std::ostream& os, const DebugCase& c) { return os << c.body; }

class DebugLine : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugLine, PrintsTheStatementOnceWithItsValues) {
    const DebugCase& c = GetParam();
    ReferenceServer& srv = customers();  // started before the capture
    // The server runs in this process, so its output lands in the capture. The capture is read as
    // soon as the answer is back, so the line has to be printed before the answer is sent.
    testing::internal::CaptureStdout();
    HttpResponse r = srv.list(c.route, c.body);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.line.empty()) {
        EXPECT_EQ(out, "");
        return;
    }
    ASSERT_TRUE(out.starts_with("Generated SQL Query: SELECT ")) << out;
    const auto from = out.find(" FROM ");
    ASSERT_NE(from, std::string::npos) << out;
    // Compares up to the end of the output, so a second statement or anything printed after the
    // first fails the case.
    EXPECT_EQ(out.substr(from), c.line + "\n");
}

// Conditions come in a fixed order, not that of the body: SV_PRINCIPAL_F is sent before DO_SOUCHE
// and printed after it. An empty list becomes 1 = 2, which matches no row; a filled one keeps its
// duplicates. An OR group gets parentheses only beside another condition. The sort column "x"
// falls back to ID but keeps its direction. A page size of 0 fails after the line is printed, a
// sort column without a direction before it.
INSTANTIATE_TEST_SUITE_P(
    Routes, DebugLine,
    ::testing::Values(
        DebugCase{"NotAsked", "fmodele", R"({"DEBUG":false})", 200, ""},
        DebugCase{"Depot", "fdepot", R"({"ID":7,"DE_NO":2,"DE_PRINCIPAL_F":true,"DEBUG":true})",
                  200,
                  R"( FROM "F_DEPOT" WHERE "F_DEPOT"."ID" = 7 AND "F_DEPOT"."DE_NO" = 2 AND )"
                  R"("F_DEPOT"."DE_PRINCIPAL_F" = TRUE ORDER BY "F_DEPOT"."ID" DESC)"},
        DebugCase{"Souche", "psouchevente",
                  R"({"SV_PRINCIPAL_F":false,"DO_SOUCHE":3,"DEBUG":true})", 200,
                  R"( FROM "P_SOUCHEVENTE" WHERE "P_SOUCHEVENTE"."DO_SOUCHE" = 3 AND )"
                  R"("P_SOUCHEVENTE"."SV_PRINCIPAL_F" = FALSE ORDER BY "P_SOUCHEVENTE"."ID" DESC)"},
        DebugCase{"EmptyList", "ffamtarifqte",
                  R"({"FQ_REFCF":[],"FA_CODEFAMILLE":"F","DEBUG":true})", 200,
                  R"( FROM "F_FAMTARIFQTE" WHERE "F_FAMTARIFQTE"."FA_CODEFAMILLE" = 'F' AND 1 = 2 )"
                  R"(ORDER BY "F_FAMTARIFQTE"."ID" DESC)"},
        DebugCase{"List", "ffamtarifqte", R"({"FQ_REFCF":["a","b'c","a"],"DEBUG":true})", 200,
                  R"( FROM "F_FAMTARIFQTE" WHERE "F_FAMTARIFQTE"."FQ_REFCF" IN ('a', 'b''c', 'a') )"
                  R"(ORDER BY "F_FAMTARIFQTE"."ID" DESC)"},
        DebugCase{
            "CustomerAll", "fclients",
            R"({"SEARCH":"06 1","COLLABORATEUR_ONLY":true,"CO_NO":7,"CT_NUM":"C'1",)"
            R"("ID":1,"DEBUG":true})",
            200,
            R"( FROM "F_CLIENT" WHERE "F_CLIENT"."ID" = 1 AND "F_CLIENT"."CT_NUM" = 'C''1' )"
            R"(AND ("F_CLIENT"."CO_NO" <= 0 OR "F_CLIENT"."CO_NO" = 7) AND )"
            R"(("F_CLIENT"."CT_NUM" LIKE '%06 1%' OR "F_CLIENT"."CT_INTITULE" LIKE '%06 1%' )"
            R"(OR REPLACE(CT_TELEPHONE, ' ', '') LIKE '%061%') ORDER BY "F_CLIENT"."ID" DESC)"},
        DebugCase{"CustomerSearchAlone", "fclients", R"({"SEARCH":"x","DEBUG":true})", 200,
                  R"( FROM "F_CLIENT" WHERE "F_CLIENT"."CT_NUM" LIKE '%x%' OR )"
                  R"("F_CLIENT"."CT_INTITULE" LIKE '%x%' OR REPLACE(CT_TELEPHONE, ' ', '') LIKE )"
                  R"('%x%' ORDER BY "F_CLIENT"."ID" DESC)"},
        DebugCase{"CollaboratorGroupAlone", "fclients",
                  R"({"CO_NO":3,"COLLABORATEUR_ONLY":true,"DEBUG":true})", 200,
                  R"( FROM "F_CLIENT" WHERE "F_CLIENT"."CO_NO" <= 0 OR "F_CLIENT"."CO_NO" = 3 )"
                  R"(ORDER BY "F_CLIENT"."ID" DESC)"},
        DebugCase{
            "Article", "farticles",
            R"({"SEARCH":"%a%","AR_REF":"R","ID":1,"DEBUG":true,"SORT_COLUMN":"x",)"
            R"("SORT_DIRECTION":"asc"})",
            200,
            R"( FROM "F_ARTICLE" WHERE "F_ARTICLE"."ID" = 1 AND "F_ARTICLE"."AR_REF" = 'R' )"
            R"(AND ("F_ARTICLE"."AR_REF" LIKE '%a%' OR "F_ARTICLE"."AR_DESIGN" LIKE '%a%' OR )"
            R"("F_ARTICLE"."AR_CODEBARRE" LIKE '%a%') ORDER BY "F_ARTICLE"."ID" ASC)"},
        DebugCase{"Trace", "vtqzticktrace", R"({"DO_PIECE_INTERNAL":"P'1","DEBUG":true})", 200,
                  R"( FROM "VTQ_ZTICKTRACE" WHERE "VTQ_ZTICKTRACE"."DO_PIECE_INTERNAL" = 'P''1' )"
                  R"(ORDER BY "VTQ_ZTICKTRACE"."TRACE_GID" DESC)"},
        DebugCase{"MarkNotApplied", "vxparams", R"({"CBMARQ":1,"DEBUG":true})", 200,
                  R"( FROM "VX_PARAMS" ORDER BY "VX_PARAMS"."ID" DESC)"},
        DebugCase{"NoPagingShown", "fmodele", R"({"DEBUG":true,"PAGINATED":true,"PAGESIZE":5})",
                  200, R"( FROM "F_MODELE" ORDER BY "F_MODELE"."ID" DESC)"},
        DebugCase{"BeforePageSizeZero", "fmodele",
                  R"({"DEBUG":true,"PAGINATED":true,"PAGESIZE":0})", 500,
                  R"( FROM "F_MODELE" ORDER BY "F_MODELE"."ID" DESC)"},
        DebugCase{"NotBeforeMissingDirection", "fmodele", R"({"DEBUG":true,"SORT_COLUMN":"ID"})",
                  500, ""}),
    [](const auto& info) { return info.param.name; });

// Covers the columns between SELECT and FROM, which DebugLine cuts away before comparing.
TEST(DebugLineText, SelectListOfTheModelTable) {
    ReferenceServer& srv = customers();
    testing::internal::CaptureStdout();
    HttpResponse r = srv.list("fmodele", R"({"ID":7,"DEBUG":true})");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(
        out,
        "Generated SQL Query: SELECT \"F_MODELE\".\"ID\", \"F_MODELE\".\"CBMARQ\", "
        "\"F_MODELE\".\"MO_NO\", \"F_MODELE\".\"MO_INTITULE\", \"F_MODELE\".\"MO_CALCUL\" "
        "FROM \"F_MODELE\" WHERE \"F_MODELE\".\"ID\" = 7 ORDER BY \"F_MODELE\".\"ID\" DESC\n");
}

TEST(DebugLineText, ConcurrentRequestsPrintWholeLines) {
    constexpr int kThreads = 8, kEach = 25;
    // Starts the server before the capture, so nothing printed while it starts is counted as a
    // line.
    customers();
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The ids run from 0 to 7, and 0 and 7 have no customer; the count below expects a
            // line for those requests too.
            const std::string body = "{\"DEBUG\":true,\"ID\":" + std::to_string(t) + "}";
            for (int i = 0; i < kEach; ++i) customers().list("fclients", body);
        });
    }
    // Every request must be finished before the capture is read, or its line would be missing from
    // the count.
    for (auto& th : threads) th.join();
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::string line;
    int lines = 0;
    while (std::getline(out, line)) {
        ++lines;
        ASSERT_TRUE(line.starts_with("Generated SQL Query: SELECT ")) << line;
        ASSERT_TRUE(line.ends_with(" ORDER BY \"F_CLIENT\".\"ID\" DESC")) << line;
        // Searching from position 1 skips the line's own start, so a hit means two statements ran
        // together. With the checks of both ends, this catches one request's text cut into
        // another's.
        ASSERT_EQ(line.find("Generated", 1), std::string::npos) << line;
    }
    // 8 threads with 25 requests each make 200 lines. A line lost or printed twice as a whole
    // passes the checks above and shows only here.
    EXPECT_EQ(lines, kThreads * kEach);
}

// ------------------------------------------------------------------ lists that fail whole

TEST(ReferenceFailures, OneBadRowFailsTheListAndADroppedTableIsADatabaseError) {
    // Uses a server of its own because it damages and then drops a table, which would break later
    // tests on a shared one.
    ReferenceServer srv;
    std::vector<RowCells> rows(5);
    // This is the third row, so ID 3. SQLite keeps text that is not a number as text even in an
    // integer column, so the write succeeds and the mismatch appears only on reading.
    rows[2]["MO_NO"] = std::string("three");  // a text where the list reads an integer
    srv.filler().fill(entity::tables::f_modele, rows);
    HttpResponse bad = srv.list("fmodele", "{}");
    EXPECT_EQ(bad.status, 400);
    // No rows come back, although four of the five can be read. The page of two further down reads
    // only rows 5 and 4 and never reaches row 3.
    EXPECT_EQ(bad.body,
              R"({"Message":"Query Error: error occurred while decoding column \"MO_NO\": )"
              R"(mismatched types; SQL type INTEGER of the field is not compatible with SQL type )"
              R"(TEXT of the stored value","status":400})");
    // Pages without the bad row still answer.
    EXPECT_EQ(ids_of(srv.list("fmodele", R"({"PAGINATED":true,"PAGESIZE":2})").body), "5,4");

    // Has to come last, since the requests above need the table. The server keeps running, so the
    // next list gets SQLite's own error, under the same prefix and status as the decoding error.
    srv.filler().exec("DROP TABLE \"F_MODELE\"");
    HttpResponse gone = srv.list("fmodele", "{}");
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(gone.body,
              R"({"Message":"Query Error: error returned from database: (code: 1) no such table: )"
              R"(F_MODELE","status":400})");
}

}  // namespace
}  // namespace vtq::test
