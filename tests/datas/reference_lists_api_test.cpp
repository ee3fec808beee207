// The reference lists and the trace query over sockets, on tables filled by the generator: the
// equality filters of every route, the frame's body, paging and sorting rules, the debug line,
// and the answers' key order and value forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controllers/cashdesk_datas_controller.hpp"
#include "reference_fixture.hpp"

namespace vtq::test {
namespace {

// Answers are compared as one joined string, so these constants fix the order, descending by ID,
// as well as the rows.
constexpr const char* kAll = "12,11,10,9,8,7,6,5,4,3,2,1";
// Rows whose cyclic value is 1 (n % 3 == 1), and those whose value is 0.
constexpr const char* kOnes = "10,7,4,1";
constexpr const char* kZeros = "12,9,6,3";
// Twelve rows give four for each cyclic value and reach two digits, where text order and number
// order part: descending as text, TRACE_GID-9 comes before TRACE_GID-12.
constexpr int kRows = 12;

// Decides both the form of the stored cyclic value and which set of filter cases the column gets.
enum class Kind { Text, Integer };

// The columns that the filter cases look at: each holds n % 3 (as "v<n%3>" for a text column).
struct CyclicColumn {
    // Has to equal a name in the route table, since server() fills the column by comparing the
    // two.
    std::string_view route;
    // Serves both as the database column to fill and as the JSON key of the filter.
    std::string_view column;
    Kind kind;
};
// An entry fills its column and, apart from the exceptions in filter_cases(), adds its filter
// cases too. Where a route has several entries, their columns carry the same n % 3 in a row: on
// fconditions, v1 with v1 picks four rows, while v1 with v2 picks none.
constexpr CyclicColumn kCyclic[] = {
    {"pparams", "CBMARQ", Kind::Integer},
    {"fnparams", "CBMARQ", Kind::Integer},
    {"vxparams", "CBMARQ", Kind::Integer},
    {"pdevises", "D_MAIN", Kind::Integer},
    {"fdepot", "DE_NO", Kind::Integer},
    {"fdepot", "DE_PRINCIPAL_F", Kind::Integer},
    {"psouchevente", "DO_SOUCHE", Kind::Integer},
    {"psouchevente", "SV_PRINCIPAL_F", Kind::Integer},
    {"fcomptea", "CA_NUM", Kind::Text},
    {"fcomptea", "IS_AFFAIRE", Kind::Integer},
    {"fcollaborateurs", "CO_NO", Kind::Integer},
    {"farticles", "AR_REF", Kind::Text},
    {"fartenumrefs", "AE_CODEBARRE", Kind::Text},
    {"fconditions", "CO_CODEBARRE", Kind::Text},
    {"fconditions", "AR_REF", Kind::Text},
    {"fnomenclatures", "AR_REF", Kind::Text},
    {"fartclients", "AR_REF", Kind::Text},
    {"fartcomptas", "AR_REF", Kind::Text},
    {"ftarifgam", "AR_REF", Kind::Text},
    {"ftarifqte", "AR_REF", Kind::Text},
    {"ftarifcond", "AR_REF", Kind::Text},
    {"ffamcompta", "FA_CODEFAMILLE", Kind::Text},
    {"ffamclient", "CT_NUM", Kind::Text},
    {"ffamclient", "FA_CODEFAMILLE", Kind::Text},
    {"ffamtarif", "FA_CODEFAMILLE", Kind::Text},
    {"ffamtarif", "FT_CATEGORIE", Kind::Integer},
    {"ffamtarifqte", "FA_CODEFAMILLE", Kind::Text},
    {"ffamtarifqte", "FQ_REFCF", Kind::Text},
    {"fartmodele", "AR_REF", Kind::Text},
    {"cbsyslibre", "CB_FILE", Kind::Text},
    {"fclients", "CT_NUM", Kind::Text},
    {"fclients", "CO_NO", Kind::Integer},
    {"vtqzticktrace", "DO_PIECE_INTERNAL", Kind::Text},
};

// Fills every route's table with 12 generated rows, the cyclic columns set, and a few fixed
// values that the answer-form cases read.
ReferenceServer& server() {
    // Built on the first call and kept until the process ends. The tests share this one server and
    // its rows and send only list requests; a test that changed rows here would alter the results
    // of the others.
    static ReferenceServer* s = [] {
        // The constructor starts the server before it opens the filler, so the tables exist by the
        // time rows are written.
        auto* srv = new ReferenceServer;
        for (const auto& route : controllers::reference_routes()) {
            // The rows start as empty maps; fill() generates a value for each column that a row
            // leaves out.
            std::vector<RowCells> rows(kRows);
            for (int n = 1; n <= kRows; ++n) {
                // Row numbers count from 1 and become the IDs, so ID n sits at index n - 1.
                RowCells& row = rows[static_cast<std::size_t>(n - 1)];
                for (const CyclicColumn& c : kCyclic) {
                    if (c.route != route.name) continue;
                    if (c.kind == Kind::Text) {
                        // For example, row 4 gets "v1", row 11 "v2" and row 12 "v0".
                        row[std::string(c.column)] = "v" + std::to_string(n % 3);
                    } else {
                        row[std::string(c.column)] = std::int64_t{n % 3};
                    }
                }
            }
            // The last row has ID 12, the one that most answer cases ask for. The null shows how a
            // missing decimal is answered.
            if (route.name == "ftarif") rows.back()["TF_REMISE01REM_VALEUR"] = Null{};
            if (route.name == "pdevises") rows.back()["D_COURS"] = 1.5;
            if (route.name == "vxparams") {
                // 2 and -1 stand beside 0 to show that the flag tests for non-zero and not for 1.
                rows.back()["VX_QUICKACCESS_ENABLED"] = std::int64_t{2};
                rows.back()["VX_CSTMELEMENTS_ENABLED"] = std::int64_t{0};
                rows.back()["VX_MAPANDBOOKING_ENABLED"] = std::int64_t{-1};
            }
            if (route.name == "farticles") {
                // The outer blanks, the members out of key order and the 2.50 all vanish if the
                // text is really parsed and written anew; passed through unchanged, it would fail
                // its field case.
                rows.back()["ARTSTOCK_ITEMS_JSON"] = R"( {"b": [1, 2.50, "x"], "a": null} )";
                rows.back()["ARTVTEVTQ_ITEMS_JSON"] = Null{};
                // A whole number, to check that a decimal keeps its ".0" in the answer.
                rows.back()["AR_PRIXVEN"] = 2.0;
            }
            // fill() empties the table before it inserts, so if two routes shared a table, only
            // the rows of the later one would remain.
            srv->filler().fill(*route.table, rows);
        }
        return srv;
    }();
    return *s;
}

// ------------------------------------------------------------------ the route table

TEST(ReferenceRouteTable, EveryRequestKeyIsAColumnOrHooked) {
    std::set<std::string> names;
    for (const auto& route : controllers::reference_routes()) {
        // insert() reports false in second for a name already present, which catches duplicate
        // routes.
        EXPECT_TRUE(names.insert(std::string(route.name)).second) << route.name;
        for (std::string_view key : route.filter_keys()) {
            bool hooked = false;
            // A request key with no column of its name is accepted only if a hook is declared for
            // that field.
            for (const auto& h : route.rules.hooks) hooked |= h.field == key;
            EXPECT_TRUE(hooked || route.table->find(key)) << route.name << " " << key;
        }
        // Each key in the order list must also be one that the route reads from the request.
        for (std::string_view key : route.rules.order) {
            const auto keys = route.filter_keys();
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
                << route.name << " orders " << key;
        }
    }
    // A route added to or taken from the table fails here until the count is changed with it.
    EXPECT_EQ(names.size(), 29u);
}

// ------------------------------------------------------------------ filters of every route

struct FilterCase {
    std::string route;
    std::string body;
    // An empty string stands for an empty answer array with status 200, not for a case left
    // unchecked.
    std::string ids;  // expected IDs (TRACE_GID on the trace), or "status <n>"
};

// googletest prints the parameter through this operator when a case fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const FilterCase& c) {
    return os << c.route << " " << c.body;
}

class ReferenceFilters : public ::testing::TestWithParam<FilterCase> {};

// For a refused request only the status is compared. The exact error texts are checked on fmodele
// by ReferenceFrame.
TEST_P(ReferenceFilters, AnswerTheMatchingRowsKeyDescending) {
    const FilterCase& c = GetParam();
    HttpResponse r = server().list(c.route, c.body);
    if (c.ids.starts_with("status ")) {
        // "status " is seven characters long, so "status 422" leaves "422".
        EXPECT_EQ(std::to_string(r.status), c.ids.substr(7)) << r.body;
        return;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(*r.header("content-type"), "application/json");
    // ids_of() joins JSON texts, so integer IDs come out bare while the text keys of the trace
    // keep their quotes, as the expected strings do.
    EXPECT_EQ(ids_of(r.body, c.route == "vtqzticktrace" ? "TRACE_GID" : "ID"), c.ids);
}

// Runs while the tests are being registered. It reads only the route table and the constants
// above, and so does not start the server.
std::vector<FilterCase> filter_cases() {
    std::vector<FilterCase> cases;
    // Every route: the whole table without a filter, one row by ID, none for an absent ID.
    for (const auto& route : controllers::reference_routes()) {
        const std::string name(route.name);
        // The trace has no integer ID to filter by and is compared by its text key, so it gets
        // cases of its own at the end.
        if (name == "vtqzticktrace") continue;
        cases.push_back({name, "{}", kAll});
        cases.push_back({name, R"({"ID":3})", "3"});
        // An ID that no row has is not an error: the answer is an empty array.
        cases.push_back({name, R"({"ID":99})", ""});
        // An explicit null acts like a key left out.
        cases.push_back({name, R"({"ID":null})", kAll});
    }
    // Every equality field: text exactly as sent, integers, booleans as 1 and 0.
    for (const CyclicColumn& c : kCyclic) {
        const std::string route(c.route), col(c.column);
        // FQ_REFCF takes a list of texts, so the single-text cases below do not fit it.
        if (col == "FQ_REFCF" || route == "vtqzticktrace") continue;  // own cases below
        // On these two routes the value is read without narrowing the rows, so kOnes would be
        // wrong. pparams stays in the loop.
        if ((route == "vxparams" || route == "fnparams") && col == "CBMARQ") continue;
        // The two flags are stored as integers but asked for as JSON booleans. True matches 1 and
        // false matches 0; rows 2, 5, 8 and 11, which hold 2, appear in neither answer.
        if (col == "DE_PRINCIPAL_F" || col == "SV_PRINCIPAL_F") {
            cases.push_back({route, "{\"" + col + "\":true}", kOnes});
            cases.push_back({route, "{\"" + col + "\":false}", kZeros});
            // The number is refused even though the column itself stores 1.
            cases.push_back({route, "{\"" + col + "\":1}", "status 422"});
        } else if (c.kind == Kind::Text) {
            cases.push_back({route, "{\"" + col + "\":\"v1\"}", kOnes});
            // The stored "v1" must match exactly: another letter case or a trailing blank finds
            // nothing.
            cases.push_back({route, "{\"" + col + "\":\"V1\"}", ""});
            cases.push_back({route, "{\"" + col + "\":\"v1 \"}", ""});
            // An empty text is a real filter value that no row has, whereas null would lift the
            // filter.
            cases.push_back({route, "{\"" + col + "\":\"\"}", ""});
            cases.push_back({route, "{\"" + col + "\":1}", "status 422"});
        } else {
            cases.push_back({route, "{\"" + col + "\":1}", kOnes});
            // No conversion between JSON types takes place: a quoted number and a boolean are both
            // refused for an integer field.
            cases.push_back({route, "{\"" + col + "\":\"1\"}", "status 422"});
            cases.push_back({route, "{\"" + col + "\":true}", "status 422"});
        }
    }
    // A repeated reference does not repeat rows: v1, v2, v1 gives the eight rows whose n % 3 is 1
    // or 2. An empty list matches nothing, while null lifts the filter. 2147483648 is one more
    // than a 32-bit integer holds. With a page size of 1, "12" is the first of all rows and "10"
    // the first of the filtered ones, which tells an ignored CBMARQ from an applied one. Page 2 of
    // 5 on the trace takes places 6 to 10 of the text order. A JSON array gives the fields by
    // position, paging first, and one that is too short is refused.
    cases.insert(
        cases.end(),
        {
            // Two filters together must both hold.
            {"fconditions", R"({"CO_CODEBARRE":"v1","AR_REF":"v1"})", kOnes},
            {"fconditions", R"({"CO_CODEBARRE":"v1","AR_REF":"v2"})", ""},
            {"fdepot", R"({"DE_NO":1,"DE_PRINCIPAL_F":false})", ""},
            {"ffamtarif", R"({"FA_CODEFAMILLE":null,"FT_CATEGORIE":1})", kOnes},
            {"fclients", R"({"ID":4,"CT_NUM":"v1"})", "4"},
            {"farticles", R"({"ID":4,"AR_REF":"v2"})", ""},
            // CBMARQ is read on the parameter tables but filters only P_PARAMS; elsewhere unknown.
            {"vxparams", R"({"CBMARQ":1})", kAll},
            {"fnparams", R"({"CBMARQ":1,"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})", "12"},
            {"vxparams", R"({"CBMARQ":"1"})", "status 422"},
            {"fnparams", R"({"CBMARQ":2147483648})", "status 422"},
            {"pparams", R"({"CBMARQ":1,"PAGINATED":true,"PAGESIZE":1,"PAGENUMBER":1})", "10"},
            {"pdossier", R"({"CBMARQ":"anything"})", kAll},
            {"fmodele", R"({"CBMARQ":1})", kAll},
            // The family quantity tariffs' list of references.
            {"ffamtarifqte", R"({"FQ_REFCF":["v1"]})", kOnes},
            {"ffamtarifqte", R"({"FQ_REFCF":["v1","v2","v1"]})", "11,10,8,7,5,4,2,1"},
            {"ffamtarifqte", R"({"FQ_REFCF":[]})", ""},
            {"ffamtarifqte", R"({"FQ_REFCF":[],"ID":4,"FA_CODEFAMILLE":"v1"})", ""},
            {"ffamtarifqte", R"({"FQ_REFCF":null})", kAll},
            {"ffamtarifqte", R"({"FQ_REFCF":"v1"})", "status 422"},
            {"ffamtarifqte", R"({"FQ_REFCF":["v1",1]})", "status 422"},
            {"ffamtarifqte", R"({"FQ_REFCF":[null]})", "status 422"},
            // The trace journal: ordered by its text key, no ID filter.
            {"vtqzticktrace", "{}",
             R"("TRACE_GID-9","TRACE_GID-8","TRACE_GID-7","TRACE_GID-6","TRACE_GID-5",)"
             R"("TRACE_GID-4","TRACE_GID-3","TRACE_GID-2","TRACE_GID-12","TRACE_GID-11",)"
             R"("TRACE_GID-10","TRACE_GID-1")"},
            {"vtqzticktrace", R"({"DO_PIECE_INTERNAL":"v1"})",
             R"("TRACE_GID-7","TRACE_GID-4","TRACE_GID-10","TRACE_GID-1")"},
            {"vtqzticktrace",
             R"({"DO_PIECE_INTERNAL":"v1","ID":3,"SORT_COLUMN":"MD_CAISSE",)"
             R"("SORT_DIRECTION":"asc"})",
             R"("TRACE_GID-1","TRACE_GID-10","TRACE_GID-4","TRACE_GID-7")"},
            {"vtqzticktrace", R"({"DO_PIECE_INTERNAL":"X"})", ""},
            {"vtqzticktrace", R"({"PAGINATED":true,"PAGESIZE":5,"PAGENUMBER":2})",
             R"("TRACE_GID-4","TRACE_GID-3","TRACE_GID-2","TRACE_GID-12","TRACE_GID-11")"},
            {"vtqzticktrace", R"({"DO_PIECE_INTERNAL":5})", "status 422"},
            {"vtqzticktrace", R"([true,2,1,null,null,null,"v1"])",
             R"("TRACE_GID-7","TRACE_GID-4")"},
            {"vtqzticktrace", R"([true,2,1])", "status 422"},
        });
    return cases;
}

// Test names may hold only letters, digits and underscores, which rules out the bodies, so the
// cases go by number. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(AllRoutes, ReferenceFilters, ::testing::ValuesIn(filter_cases()),
                         [](const auto& info) { return std::to_string(info.index); });

// ------------------------------------------------------------------ the frame, on fmodele

struct FrameCase {
    // Becomes the test's name, so it must be unique and free of blanks and punctuation.
    std::string name;
    // Without a value no Content-Type header is sent at all.
    std::optional<std::string> content_type;
    std::string body;
    int status;
    std::string expected;  // the IDs for 200, else the body (for 500 a part of its Message)
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

class ReferenceFrame : public ::testing::TestWithParam<FrameCase> {};

// Pages start at row (PAGENUMBER - 1) * PAGESIZE: page 3 of size 2 skips four rows and gives 8,7,
// and page 4 of size 5 skips 15 and is empty. PAGINATED alone gives the first ten rows. Limit and
// offset must each fit a signed 64-bit integer: a size of 4611686018427387904 on page 3 gives an
// offset of 2^63, one too many, while 9223372036854775807 on the first page still passes.
TEST_P(ReferenceFrame, ReadsTheBodyThenSortsAndPages) {
    const FrameCase& c = GetParam();
    HttpResponse r = server().list("fmodele", c.body, c.content_type);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) {
        EXPECT_EQ(ids_of(r.body), c.expected);
    } else if (c.status == 500) {
        // rfind with position 0 can match only at the very start, so this checks the beginning of
        // the body.
        EXPECT_EQ(r.body.rfind("{\"HttpStatusCode\":500,\"Message\":", 0), 0u) << r.body;
        EXPECT_NE(r.body.find(c.expected), std::string::npos) << r.body;
    } else {
        // For the other statuses the whole body has to match, down to the reported column.
        EXPECT_EQ(r.body, c.expected);
        EXPECT_EQ(*r.header("content-type"), "text/plain; charset=utf-8");
    }
}

// Also used by the required-body test further down.
const std::string k415 = "Expected request with `Content-Type: application/json`";
// 400 answers a body that is not valid JSON, 422 one that parses but does not fit the parameters.
// Each case adds its own reason and position to the prefix.
const std::string k400 = "Failed to parse the request body as JSON: ";
const std::string k422 = "Failed to deserialize the JSON body into the target type: ";

// Without a Content-Type the body is not looked at, so even text that is no JSON gives the whole
// list. Columns count from 1: in {"ID" 1} the 1 stands where a colon was due, at column 7, while a
// value of the wrong type is reported at its last character, as with the closing quote of "5" at
// column 9. Only the exact text asc sorts upwards; ASC and "asc " leave the descending order. A
// sort column needs a direction, even when the column is empty, but a direction alone changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Fmodele, ReferenceFrame,
    ::testing::Values(
        FrameCase{"NoContentTypeFilterUnread", std::nullopt, R"({"ID":3})", 200, kAll},
        FrameCase{"NoContentTypeBodyNotJson", std::nullopt, "garbage", 200, kAll},
        FrameCase{"TextPlain", "text/plain", "{}", 415, k415},
        FrameCase{"FormEncoded", "application/x-www-form-urlencoded", "{}", 415, k415},
        FrameCase{"NonAsciiParameter", "application/json; x=\xE9", "{}", 415, k415},
        FrameCase{"TabInParameter", "application/json;\tcharset=utf-8", "{}", 200, kAll},
        FrameCase{"Charset", "application/json; charset=utf-8", "{}", 200, kAll},
        FrameCase{"UpperCase", "APPLICATION/JSON", "{}", 200, kAll},
        FrameCase{"PlusJson", "application/problem+json", "{}", 200, kAll},
        FrameCase{"EmptyBody", "application/json", "", 400,
                  k400 + "EOF while parsing a value at line 1 column 0"},
        FrameCase{"MissingColonKeepsRecordPath", "application/json", R"({"ID" 1})", 400,
                  k400 + "expected `:` at line 1 column 7"},
        FrameCase{"MissingColonAfterUnknownKey", "application/json", R"({"X" 1})", 400,
                  k400 + "expected `:` at line 1 column 6"},
        FrameCase{"BetweenMembersKeepsRecordPath", "application/json", R"({"ID":1 "X":2})", 400,
                  k400 + "expected `,` or `}` at line 1 column 9"},
        FrameCase{"Trailing", "application/json", "{} x", 400,
                  k400 + "trailing characters at line 1 column 4"},
        FrameCase{"IdAsText", "application/json", R"({"ID":"5"})", 422,
                  k422 + "ID: invalid type: string \"5\", expected i32 at line 1 column 9"},
        FrameCase{
            "IdOutOfRange", "application/json", R"({"ID":2147483648})", 422,
            k422 + "ID: invalid value: integer `2147483648`, expected i32 at line 1 column 16"},
        FrameCase{"NegativePageSize", "application/json", R"({"PAGESIZE":-1})", 422,
                  k422 + "PAGESIZE: invalid value: integer `-1`, expected u64 at line 1 column 14"},
        FrameCase{
            "Null", "application/json", "null", 422,
            k422 + "invalid type: null, expected struct QueryParams_FModele at line 1 column 4"},
        FrameCase{"UnknownKeysIgnored", "application/json", R"({"NOPE":[1,{"a":2}]})", 200, kAll},
        FrameCase{"ArrayForm", "application/json", "[true,2,1,null,null,null,null]", 200, "12,11"},
        FrameCase{"SortAsc", "application/json",
                  R"({"SORT_COLUMN":"MO_NO","SORT_DIRECTION":"asc"})", 200,
                  "1,2,3,4,5,6,7,8,9,10,11,12"},
        FrameCase{"SortUpperAsc", "application/json",
                  R"({"SORT_COLUMN":"ID","SORT_DIRECTION":"ASC"})", 200, kAll},
        FrameCase{"SortAscBlank", "application/json",
                  R"({"SORT_COLUMN":"ID","SORT_DIRECTION":"asc "})", 200, kAll},
        FrameCase{"DirectionAlone", "application/json", R"({"SORT_DIRECTION":"asc"})", 200, kAll},
        FrameCase{"ColumnAlone", "application/json", R"({"SORT_COLUMN":""})", 500,
                  "SORT_DIRECTION"},
        FrameCase{"DirectionNull", "application/json",
                  R"({"SORT_COLUMN":"ID","SORT_DIRECTION":null})", 500, "SORT_DIRECTION"},
        FrameCase{"FirstPage", "application/json", R"({"PAGINATED":true})", 200,
                  "12,11,10,9,8,7,6,5,4,3"},
        FrameCase{"ThirdPage", "application/json",
                  R"({"PAGINATED":true,"PAGESIZE":2,"PAGENUMBER":3})", 200, "8,7"},
        FrameCase{"PastTheEnd", "application/json",
                  R"({"PAGINATED":true,"PAGESIZE":5,"PAGENUMBER":4})", 200, ""},
        FrameCase{"PagingKeysWithoutPaginated", "application/json",
                  R"({"PAGESIZE":0,"PAGENUMBER":0})", 200, kAll},
        FrameCase{"PaginatedFalse", "application/json", R"({"PAGINATED":false,"PAGESIZE":1})", 200,
                  kAll},
        FrameCase{"PageSizeZero", "application/json", R"({"PAGINATED":true,"PAGESIZE":0})", 500,
                  "\"page_size should not be zero\""},
        FrameCase{"PageNumberZero", "application/json", R"({"PAGINATED":true,"PAGENUMBER":0})", 500,
                  "page number"},
        FrameCase{"LimitBeyondI64", "application/json",
                  R"({"PAGINATED":true,"PAGESIZE":9223372036854775808})", 500, "page number"},
        FrameCase{"OffsetBeyondI64", "application/json",
                  R"({"PAGINATED":true,"PAGESIZE":4611686018427387904,"PAGENUMBER":3})", 500,
                  "page number"},
        FrameCase{
            "OffsetWrapsPastU64", "application/json",
            R"({"PAGINATED":true,"PAGESIZE":18446744073709551615,"PAGENUMBER":18446744073709551615})",
            500, "page number"},
        FrameCase{"LargestLimit", "application/json",
                  R"({"PAGINATED":true,"PAGESIZE":9223372036854775807})", 200, kAll}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------------ required bodies

TEST(ReferenceBodies, RequiredOnFiveRoutesOptionalElsewhere) {
    for (const auto& route : controllers::reference_routes()) {
        SCOPED_TRACE(std::string(route.name));
        // The empty optional must be passed explicitly, because list() sends application/json by
        // default.
        HttpResponse bare = server().list(route.name, "{}", std::nullopt);
        // The same request separates the two groups: where the body is required, a missing header
        // is refused; elsewhere it means no filter.
        if (route.body_required) {
            EXPECT_EQ(bare.status, 415);
            EXPECT_EQ(bare.body, k415);
        } else {
            EXPECT_EQ(bare.status, 200);
            EXPECT_EQ(ids_of(bare.body), kAll);
        }
        // A wrong type is refused on the optional routes as well; only leaving the header out
        // makes the body optional there.
        EXPECT_EQ(server().list(route.name, "{}", "text/plain").status, 415);
    }
}

// ------------------------------------------------------------------ answers

TEST(ReferenceAnswers, KeysInRecordOrderWithTheirValueForms) {
    // F_TARIF: CBMARQ_STR (no column) second and null; an absent decimal is 0.0.
    HttpResponse tarif = server().list("ftarif", R"({"ID":12})");
    // Only the start of this long record is compared, enough to fix the place of CBMARQ_STR.
    EXPECT_TRUE(tarif.body.starts_with(
        R"([{"ID":12,"CBMARQ_STR":null,"CBMARQ":12,"TF_TYPE":12,"TF_NO":12,"TF_INTITULE":)"))
        << tarif.body;
    // The neighbouring keys are part of the text searched for, so this checks their order too.
    // 12.25 is the generated decimal of row 12, next to the stored null that reads as 0.0.
    EXPECT_NE(tarif.body.find(R"("TF_REMISE01REM_VALEUR":0.0,"TF_REMISE01REM_TYPE":12,)"
                              R"("TF_REMISE02REM_VALEUR":12.25,)"),
              std::string::npos)
        << tarif.body;

    // The whole body is compared here, so a key added, dropped or moved in the record fails the
    // test.
    EXPECT_EQ(server().list("fmodele", R"({"ID":2})").body,
              R"([{"ID":2,"CBMARQ":2,"MO_NO":2,"MO_INTITULE":"MO_INTITULE-2",)"
              R"("MO_CALCUL":"MO_CALCUL-2"}])");
    // The one decimal answered as its text.
    EXPECT_EQ(server().list("pdevises", R"({"ID":12})").body,
              R"([{"ID":12,"CBINDICE":"CBINDICE-12","D_MAIN":0,"D_INTITULE":"D_INTITULE-12",)"
              R"("D_MONNAIE":"D_MONNAIE-12","D_FORMAT":"D_FORMAT-12","D_COURS":"1.5",)"
              R"("D_CODEISO":"D_CODEISO-12","D_SIGLE":"D_SIGLE-12"}])");
    // Flags over integer columns as booleans, any non-zero value true.
    EXPECT_EQ(server().list("vxparams", R"({"ID":12})").body,
              R"([{"ID":12,"CBMARQ":0,"VX_QUICKACCESS_ENABLED":true,)"
              R"("VX_QUICKACCESS_PARAMS":"VX_QUICKACCESS_PARAMS-12",)"
              R"("VX_CSTMELEMENTS_ENABLED":false,)"
              R"("VX_CSTMELEMENTS_PARAMS":"VX_CSTMELEMENTS_PARAMS-12",)"
              R"("VX_MAPANDBOOKING_ENABLED":true,)"
              R"("VX_MAPANDBOOKING_PARAMS":"VX_MAPANDBOOKING_PARAMS-12"}])");
}

struct FieldCase {
    std::string route;
    std::string key;
    // Compared as text, so quotes and decimals count: 2.0 and 2 are different answers.
    std::string value;  // the JSON text of the key's value in the answer for ID 12
};

std::ostream& operator<<(std::ostream& os, const FieldCase& c) {
    return os << c.route << "." << c.key;
}

class ReferenceFields : public ::testing::TestWithParam<FieldCase> {};

// Looks for the key in the raw body instead of parsing it, since parsing could hide the very form
// being tested.
TEST_P(ReferenceFields, AnswerTheFieldInItsForm) {
    const FieldCase& c = GetParam();
    HttpResponse r = server().list(c.route, R"({"ID":12})");
    ASSERT_EQ(r.status, 200);
    // The opening quote keeps the key from matching the tail of a longer one.
    const std::string key = "\"" + c.key + "\":";
    const auto at = r.body.find(key);
    ASSERT_NE(at, std::string::npos) << r.body;
    // Takes one character more than the expected value. That character must end the member, so an
    // expected 0 does not pass on 0.5.
    const std::string after = r.body.substr(at + key.size(), c.value.size() + 1);
    EXPECT_TRUE(after == c.value + "," || after == c.value + "}") << r.body;
}

// Row 12 holds 0 in both principal flags, and they come back as the number 0 although requests
// filter them by booleans. FN_TIMBRE_ENABLED holds the generated 12 and reads as true. The two
// item columns of farticles are answered as JSON values, whereas CONTACT_ITEMS_JSON of fclients
// comes back as a quoted text. Test names join route and key, so each pair may occur only once.
INSTANTIATE_TEST_SUITE_P(
    ValueForms, ReferenceFields,
    ::testing::Values(FieldCase{"fcomptea", "CA_NUM_PK", "null"},
                      FieldCase{"fartcomptas", "ACP_TYPE", "null"},
                      FieldCase{"fartcomptas", "DL_TAXE2", "12.25"},
                      FieldCase{"psouchevente", "SV_PRINCIPAL_F", "0"},
                      FieldCase{"fdepot", "DE_PRINCIPAL_F", "0"},
                      FieldCase{"fnparams", "FN_TIMBRE_ENABLED", "true"},
                      FieldCase{"farticles", "AR_PRIXVEN", "2.0"},
                      // Embedded JSON parsed and written compact (members by key).
                      FieldCase{"farticles", "ARTSTOCK_ITEMS_JSON",
                                R"({"a":null,"b":[1,2.5,"x"]})"},
                      FieldCase{"farticles", "ARTVTEVTQ_ITEMS_JSON", "null"},
                      FieldCase{"farticles", "EXTRA", "\"EXTRA-12\""},
                      FieldCase{"fclients", "CONTACT_ITEMS_JSON", "\"CONTACT_ITEMS_JSON-12\""}),
    [](const auto& info) { return info.param.route + "_" + info.param.key; });

}  // namespace
}  // namespace vtq::test
