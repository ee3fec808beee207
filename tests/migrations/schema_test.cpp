// What the two version lists leave on a new database file beyond its tables' shapes (which the
// schema dumps hold byte for byte), and the lists' module order.
#include <gtest/gtest.h>

#include <set>

#include "datas/entity/registry.hpp"
#include "datas/migrations/upgrade.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "module_names.hpp"
#include "test_database.hpp"

namespace vtq::migrations::testing {
namespace {

bool has_integer_key(const entity::TableDesc& table) {
    return table.key().sql.kind == entity::SqlKind::Integer;
}

// Exactly the 51 tables, the sequence table of AUTOINCREMENT and the automatic indexes of the
// six text keys: no view, trigger, other index or table of applied migrations.
TEST(Migrations, NewDatabaseHoldsNothingElse) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
    std::multiset<std::string> expected_objects{"table sqlite_sequence"};
    for (const entity::TableDesc* t : entity::tables::all()) {
        expected_objects.insert("table " + std::string(t->name()));
        if (!has_integer_key(*t)) {
            expected_objects.insert("index sqlite_autoindex_" + std::string(t->name()) + "_1");
        }
    }
    std::multiset<std::string> actual;
    for (const Row& r : rows(db.conn(), "SELECT type, name FROM sqlite_master")) {
        actual.insert(r[0].text + " " + r[1].text);
    }
    EXPECT_EQ(entity::tables::all().size(), 51u);
    EXPECT_EQ(expected_objects.size(), 51u + 1u + 6u);
    EXPECT_EQ(actual, expected_objects);
}

// Where v7_2 has not made VTQ_TICKCURRENTPIECE, v7_3 creates its own shape with a text key.
TEST(Migrations, Version73CreatesItsPiecesInProgressShapeOnlyWhereTheTableIsMissing) {
    TestDatabase db;
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    db.exec("DROP TABLE VTQ_TICKCURRENTPIECE");
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
    EXPECT_EQ(table_info(db.conn(), "VTQ_TICKCURRENTPIECE"),
              (std::vector<std::string>{
                  "ID|varchar(100)|1|NULL|1", "MD_SITEGID|varchar(100)|1|NULL|0",
                  "MD_SITE|varchar(100)|1|NULL|0", "MD_CAISSE|varchar(100)|1|NULL|0",
                  "MD_CAISSE_SESSION|varchar(100)|1|NULL|0", "DC_PIECE|varchar(100)|1|NULL|0"}));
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
