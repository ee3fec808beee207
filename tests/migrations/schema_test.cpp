// The schema that the two version lists leave on a new database file, held against the column
// tables of the schema description (expected_schema.hpp), and the lists' module order.
#include <gtest/gtest.h>

#include <set>

#include "datas/migrations/upgrade.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "expected_schema.hpp"
#include "test_database.hpp"

namespace vtq::migrations::testing {
namespace {

std::vector<std::string> stated_definitions_of(const ExpectedTable& table) {
    std::vector<std::string> out;
    for (const auto& c : parse_columns(table.columns)) out.push_back(c.type + " " + c.null);
    return out;
}

bool has_integer_key(const ExpectedTable& table) {
    return parse_columns(table.columns).front().type == "integer";
}

// Columns, types, NOT NULL, defaults and key as PRAGMA table_info reports them; declared type and
// null clause as the CREATE text states them (NULL and neither look alike in table_info);
// AUTOINCREMENT on integer keys only.
void expect_table(db::Connection& conn, const ExpectedTable& table) {
    SCOPED_TRACE(std::string(table.name));
    EXPECT_EQ(table_info(conn, table.name), expected_table_info(table));
    EXPECT_EQ(stated_definitions(conn, table.name), stated_definitions_of(table));
    std::string sql =
        scalar(conn, "SELECT sql FROM sqlite_master WHERE name = " + db::sql_quote(table.name));
    EXPECT_EQ(sql.find("AUTOINCREMENT") != std::string::npos, has_integer_key(table)) << sql;
    EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM \"" + std::string(table.name) + "\""), "0");
}

// The first `count` columns of an expected table, as a table that later modules widen.
struct Prefix {
    std::string_view name;
    std::string columns;
    ExpectedTable table() const { return {name, columns}; }
};
Prefix first_columns(const ExpectedTable& table, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n <= count; ++n) pos = table.columns.find('\n', pos) + 1;
    return {table.name, std::string(table.columns.substr(0, pos))};
}

TEST(Migrations, NewDatabaseReceivesTheWholeSchemaOfVersion73) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
    for (const ExpectedTable& table : kSchemaV73) expect_table(db.conn(), table);
}

// Exactly the 51 tables, the sequence table of AUTOINCREMENT and the automatic indexes of the
// six text keys: no view, trigger, other index or table of applied migrations.
TEST(Migrations, NewDatabaseHoldsNothingElse) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
    std::multiset<std::string> expected_objects{"table sqlite_sequence"};
    for (const ExpectedTable& t : kSchemaV73) {
        expected_objects.insert("table " + std::string(t.name));
        if (!has_integer_key(t)) {
            expected_objects.insert("index sqlite_autoindex_" + std::string(t.name) + "_1");
        }
    }
    std::multiset<std::string> actual;
    for (const Row& r : rows(db.conn(), "SELECT type, name FROM sqlite_master")) {
        actual.insert(r[0].text + " " + r[1].text);
    }
    EXPECT_EQ(std::size(kSchemaV73), 51u);
    EXPECT_EQ(expected_objects.size(), 51u + 1u + 6u);
    EXPECT_EQ(actual, expected_objects);
}

TEST(Migrations, Version72AloneCreatesItsSevenTables) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    expect_table(db.conn(), expected_v73("VTQ_TICKENTETE"));
    expect_table(db.conn(), kVtqTickLigneV72);
    expect_table(db.conn(), expected_v73("VTQ_TICKREGLEMENT"));
    expect_table(db.conn(), expected_v73("VTQ_TICKDUPLICATA"));
    // P_DEVICE with the two columns of v7_2 after its 32; APP_PARAMS still without APP_VERSION.
    expect_table(db.conn(), first_columns(expected_v73("P_DEVICE"), 34).table());
    expect_table(db.conn(), first_columns(expected_v73("APP_PARAMS"), 3).table());
    expect_table(db.conn(), expected_v73("VTQ_TICKCURRENTPIECE"));
    EXPECT_EQ(scalar(db.conn(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name "
                     "<> 'sqlite_sequence'"),
              "7");
}

// Where v7_2 has not made VTQ_TICKCURRENTPIECE, v7_3 creates its own shape with a text key.
TEST(Migrations, Version73CreatesItsPiecesInProgressShapeOnlyWhereTheTableIsMissing) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    db.exec("DROP TABLE VTQ_TICKCURRENTPIECE");
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
    expect_table(db.conn(), kVtqTickCurrentPieceV73);
    EXPECT_EQ(scalar(db.conn(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                     "'sqlite_autoindex_VTQ_TICKCURRENTPIECE_1'"),
              "1");
}

TEST(Migrations, OtherVersionsChangeNothing) {
    for (std::string_view version : {"7.3.21", "1.0.0", "8.0.0", ""}) {
        TestDatabase db;
        EXPECT_TRUE(migrate_to_version(db.manager(), version)) << version;
        EXPECT_EQ(scalar(db.conn(), "SELECT COUNT(*) FROM sqlite_master"), "0") << version;
    }
}

// The run order is the list order, whatever order the names sort in.
TEST(Migrations, ListsHoldTheirModulesInRunOrder) {
    std::vector<std::string_view> v72, v73;
    for (const auto& m : v7_2::modules()) v72.push_back(m.name());
    for (const auto& m : v7_3::modules()) v73.push_back(m.name());
    EXPECT_EQ(
        v72, std::vector<std::string_view>(std::begin(kV72ModuleNames), std::end(kV72ModuleNames)));
    EXPECT_EQ(
        v73, std::vector<std::string_view>(std::begin(kV73ModuleNames), std::end(kV73ModuleNames)));
}

}  // namespace
}  // namespace vtq::migrations::testing
