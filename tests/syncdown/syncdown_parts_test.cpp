// The sync-down's parts on their own: the chunked INSERT as the database sees it (statements and
// their row counts, traced on a migrated database), and the body check, which must refuse exactly
// what reading the body into an untyped value refuses, with the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../migrations/test_database.hpp"
#include "datas/dao/reference_table_dao.hpp"
#include "datas/entity/registry.hpp"
#include "datas/migrations/upgrade.hpp"
#include "json/body.hpp"
#include "services/cashdesk_syncdown_mapping.hpp"

using namespace vtq;

namespace {

// The value tuples of every INSERT that ran, in order.
int trace_inserts(unsigned, void* context, void* stmt, void*) {
    auto* counts = static_cast<std::vector<std::size_t>*>(context);
    // sqlite3_sql gives the statement's text as prepared, with its placeholders unexpanded, so
    // bound values can't disturb the count below.
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; other statements add no entry.
    if (sql.rfind("INSERT", 0) != 0) return 0;
    std::size_t tuples = 0;
    // A row's tuple opens with "(?", so "(?,?),(?,?)" counts as 2, while a column list, whose
    // parenthesis is followed by a name, is not counted.
    for (std::size_t at = sql.find("(?"); at != std::string::npos; at = sql.find("(?", at + 1)) {
        ++tuples;
    }
    counts->push_back(tuples);
    return 0;
}

// A JSON list of `count` elements whose CBMARQ is their index, so the table can later be checked
// for list order. A count of 0 gives "[]".
std::string taxes(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ",";
        text += R"({"CBMARQ":)" + std::to_string(i) + R"(,"TA_TYPE":1,"TA_CODE":"C"})";
    }
    return text + "]";
}

struct ChunkCase {
    int rows;
    // The tuple count expected of each INSERT, in the order they run: 101 rows give {100, 1}.
    // Empty means that no INSERT may run.
    std::vector<std::size_t> statements;
};
// A failing case prints as its name, not as the bytes of its record.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << "Rows" << c.rows; }

class SyncDownChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(SyncDownChunks, OneStatementPerHundredRowsInOrder) {
    migrations::testing::TestDatabase db;
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrations::migrate_to_version(db.manager(), "7.3.0"));
    // The rows' texts point into the body, which must outlive them.
    const std::string body = taxes(GetParam().rows);
    const entity::SyncRows rows = services::map_list(entity::tables::f_taxe, body);
    std::vector<std::size_t> counts;
    // Tracing starts only after the migrations, so that no INSERT of theirs is counted.
    sqlite3_trace_v2(db.conn().raw(), SQLITE_TRACE_STMT, trace_inserts, &counts);
    ASSERT_TRUE(dao::insert_items(db.conn(), rows));
    sqlite3_trace_v2(db.conn().raw(), 0, nullptr, nullptr);
    // Comparing the whole vector checks the number of statements, the size of each and their order
    // at once.
    EXPECT_EQ(counts, GetParam().statements);
    EXPECT_EQ(migrations::testing::scalar(db.conn(), "SELECT COUNT(*) FROM F_TAXE"),
              std::to_string(GetParam().rows));
    // In list order.
    EXPECT_EQ(migrations::testing::scalar(db.conn(),
                                          "SELECT group_concat(CBMARQ) FROM (SELECT "
                                          "CBMARQ FROM F_TAXE ORDER BY ID LIMIT 3)"),
              GetParam().rows >= 3   ? "0,1,2"
              : GetParam().rows == 1 ? "0"
                                     : "");
}

// Row counts around the chunk size: none, one, exactly one full chunk, one row over, and several
// chunks with a partial last one. The order check above has expectations for zero, one and three
// or more rows, so a two-row case would need its own. The test names come from the row counts,
// which must therefore differ.
INSTANTIATE_TEST_SUITE_P(SyncDown, SyncDownChunks,
                         ::testing::Values(ChunkCase{0, {}}, ChunkCase{1, {1}},
                                           ChunkCase{100, {100}}, ChunkCase{101, {100, 1}},
                                           ChunkCase{250, {100, 100, 50}}),
                         [](const auto& info) { return "Rows" + std::to_string(info.param.rows); });

// ---------------------------------------------------------------------------- the body check

struct BodyCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::string body;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class SyncDownBodyCheck : public ::testing::TestWithParam<BodyCase> {};

// The untyped reader is the reference: a case doesn't state whether its body is refused, only that
// both readers must agree.
TEST_P(SyncDownBodyCheck, RefusesWhatTheUntypedReaderRefuses) {
    const std::string& body = GetParam().body;
    auto tree = json::read_body<json::Value>(body);
    auto posted = services::PostedObject::read(body);
    ASSERT_EQ(posted.has_value(), tree.has_value()) << body;
    // The assertion above ends the test on disagreement, so here both have refused and both errors
    // can be read.
    if (!tree) {
        EXPECT_EQ(posted.error(), tree.error());
    }
}

// The object around the lists is a level too: nested(2) is {"PARAMS":[[]]}, three levels deep, and
// nested(126) is 127 levels deep.
std::string nested(int depth) {
    return R"({"PARAMS":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    SyncDown, SyncDownBodyCheck,
    ::testing::Values(BodyCase{"Object", R"({"PARAMS":{"CBMARQ":1},"PANELS":[]})"},
                      BodyCase{"TrailingCharacters", R"({"PARAMS":{}} x)"},
                      BodyCase{"TrailingComma", R"({"PARAMS":{},})"},
                      BodyCase{"InDataSet", R"({"PANELS":[{"A":1,}]})"},
                      BodyCase{"BadNumberDeep", R"({"CLIENTS":[{"N":[1,2,-]}]})"},
                      BodyCase{"NumberOutOfRange", R"({"CLIENTS":[{"N":1e400}]})"},
                      BodyCase{"InvalidUtf8", "{\"CLIENTS\":[\"\xff\"]}"},
                      BodyCase{"LoneSurrogate", R"({"CLIENTS":["\ud800"]})"},
                      BodyCase{"ControlCharacter", "{\"CLIENTS\":[\"a\nb\"]}"},
                      BodyCase{"EscapedKeyOnThePath", R"({"CL\u0049ENTS":[{"x":tru}]})"},
                      BodyCase{"Unterminated", R"({"CLIENTS":[{"x":1})"},
                      BodyCase{"NoColonAfterATopLevelKey", R"({"PARAMS":{},"PANELS" []})"},
                      BodyCase{"EndAfterATopLevelKey", R"({"PARAMS")"},
                      BodyCase{"NoColonAfterAKeyInAnElement", R"({"CLIENTS":[{"ID":1,"x" 1}]})"},
                      BodyCase{"NoColonAfterAKeyInAList", R"([{"k" 1}])"},
                      BodyCase{"NestingAtTheLimit", nested(126)},
                      BodyCase{"NestingBeyondTheLimit", nested(127)},
                      BodyCase{"NotAnObject", "[1,2]"}, BodyCase{"Empty", ""},
                      BodyCase{"Blank", "  "}),
    [](const auto& info) { return info.param.name; });

TEST(SyncDownPostedObject, TheLastOfRepeatedKeysCounts) {
    auto posted = services::PostedObject::read(R"({"PANELS":[1],"P\u0041NELS":[2,3]})");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->data_set("PANELS"), "[2,3]");
    // Keys are matched by exact case.
    EXPECT_EQ(posted->data_set("panels"), std::nullopt);
    // A list is well-formed JSON, so reading it succeeds; it just has no data set to find.
    auto not_object = services::PostedObject::read("[]");
    ASSERT_TRUE(not_object);
    EXPECT_EQ(not_object->data_set("PANELS"), std::nullopt);
}

}  // namespace
