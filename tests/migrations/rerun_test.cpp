// Running the lists again over what a database already holds: after a lost version save, after a
// start that stopped in the middle of v7_3, and over tables that other hands made.
#include <gtest/gtest.h>

#include "datas/migrations/upgrade.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "test_database.hpp"

namespace vtq::migrations::testing {
namespace {

void upgrade_new(TestDatabase& db) {
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.2.0"));
    ASSERT_TRUE(migrate_to_version(db.manager(), "7.3.0"));
}

std::string reference_schema() {
    TestDatabase db;
    upgrade_new(db);
    return schema_dump(db.conn());
}

// A few rows in tables that every list touches, to see that a re-run keeps them.
void insert_sample_rows(TestDatabase& db) {
    db.exec(
        "INSERT INTO P_DEVICE (CAISSEGID, LASTSEQ_TICKET) VALUES ('C1', 41);"
        "INSERT INTO APP_PARAMS (ID, DEVICE_ID, DATE_CREATION) VALUES (0, 'dev', '2026-01-01 "
        "10:00:00');"
        "INSERT INTO VTQ_TICKCURRENTPIECE (PK_ID, MD_CAISSE, DC_PIECE) VALUES ('p', 'C1', 'T7');");
}

std::vector<Row> sample_rows(TestDatabase& db) {
    auto out = rows(db.conn(), "SELECT ID, CAISSEGID, LASTSEQ_TICKET FROM P_DEVICE");
    for (auto& r : rows(db.conn(), "SELECT ID, DEVICE_ID, DATE_CREATION FROM APP_PARAMS")) {
        out.push_back(r);
    }
    for (auto& r : rows(db.conn(), "SELECT ID, PK_ID, DC_PIECE FROM VTQ_TICKCURRENTPIECE")) {
        out.push_back(r);
    }
    return out;
}

TEST(MigrationsRerun, Version72AgainChangesNothing) {
    TestDatabase db;
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    insert_sample_rows(db);
    const std::string schema = schema_dump(db.conn());
    const auto data = sample_rows(db);
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    EXPECT_EQ(schema_dump(db.conn()), schema);
    EXPECT_EQ(sample_rows(db), data);
}

// v7_2 over a database already at 7.3 leaves the rebuilt line table and the added columns alone.
TEST(MigrationsRerun, Version72OverVersion73ChangesNothing) {
    TestDatabase db;
    upgrade_new(db);
    const std::string schema = schema_dump(db.conn());
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    EXPECT_EQ(schema_dump(db.conn()), schema);
}

// A stop between the end of v7_3 and the version save brings v7_3 back at the next start; the
// column additions find their columns and the start goes through.
TEST(MigrationsRerun, Version73AgainSucceedsAndLeavesTheSchemaAsItWas) {
    TestDatabase db;
    upgrade_new(db);
    insert_sample_rows(db);
    const std::string schema = schema_dump(db.conn());
    const auto data = sample_rows(db);
    auto again = migrate_to_version(db.manager(), "7.3.0");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(schema_dump(db.conn()), schema);
    EXPECT_EQ(sample_rows(db), data);
    EXPECT_EQ(schema_dump(db.conn()), reference_schema());
}

// A start that stopped after module k of v7_3 (power cut, failing disk) is completed by the
// next run of the whole list, which ends with the same schema as an uninterrupted upgrade.
TEST(MigrationsRerun, Version73InterruptedAfterAnyModuleRecoversOnTheNextRun) {
    const std::string reference = reference_schema();
    const auto modules = v7_3::modules();
    for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{16}, std::size_t{47},
                          std::size_t{48}, std::size_t{50}, modules.size()}) {
        SCOPED_TRACE("stopped after module " + std::to_string(k));
        TestDatabase db;
        ASSERT_TRUE(v7_2::run_migrations(db.manager()));
        for (std::size_t i = 0; i < k; ++i) {
            auto r = modules[i].up(db.manager());
            ASSERT_TRUE(r) << modules[i].name() << ": " << r.error().display();
        }
        auto rerun = v7_3::run_migrations(db.manager());
        ASSERT_TRUE(rerun) << rerun.error().display();
        EXPECT_EQ(schema_dump(db.conn()), reference);
    }
}

// SQLite takes column names without regard to ASCII case, so a column written in other letters
// is the column: the addition is skipped instead of failing as a duplicate.
TEST(MigrationsRerun, ColumnAdditionsFindTheirColumnInAnyLetterCase) {
    struct Case {
        const char* setup;
        std::size_t list;  // 2 or 3
        std::size_t position;
        const char* table;
        std::size_t columns_after;
    } cases[] = {
        {"CREATE TABLE P_DEVICE (ID integer, run_only_on_device integer)", 2, 7, "P_DEVICE", 2},
        {"CREATE TABLE P_DEVICE (ID integer, Device_Id_Allowed text)", 2, 8, "P_DEVICE", 2},
        {"CREATE TABLE APP_PARAMS (ID integer, app_version text)", 3, 1, "APP_PARAMS", 2},
        {"CREATE TABLE P_DEVICE (ID integer, cloture_solde_fond_caisse real)", 3, 51, "P_DEVICE",
         2},
        // A similar but different name is no match: the column is added.
        {"CREATE TABLE P_DEVICE (ID integer, RUN_ONLY_ON_DEVICES integer)", 2, 7, "P_DEVICE", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        TestDatabase db;
        db.exec(c.setup);
        const auto& module = (c.list == 2 ? v7_2::modules() : v7_3::modules())[c.position - 1];
        auto r = module.up(db.manager());
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(table_info(db.conn(), c.table).size(), c.columns_after);
    }
}

TEST(MigrationsRerun, ColumnAdditionOnAMissingTableFailsWithTheDatabaseError) {
    TestDatabase db;
    auto r = v7_2::modules()[6].up(db.manager());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, db::DbErr::Kind::Exec);
    EXPECT_EQ(r.error().display(),
              "Execution Error: error returned from database: (code: 1) no such table: P_DEVICE");
}

// A creation leaves an existing table of the same name as it is, columns and rows.
TEST(MigrationsRerun, ExistingTableOfTheSameNameIsLeftAsItIs) {
    TestDatabase db;
    db.exec("CREATE TABLE F_DEPOT (X text); INSERT INTO F_DEPOT VALUES ('kept');");
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    ASSERT_TRUE(v7_3::run_migrations(db.manager()));
    EXPECT_EQ(table_info(db.conn(), "F_DEPOT"), std::vector<std::string>{"X|text|0|NULL|0"});
    EXPECT_EQ(scalar(db.conn(), "SELECT X FROM F_DEPOT"), "kept");
}

// The first failing module ends the list with its database error, unchanged; the modules before
// it stay applied and those after it never run.
TEST(MigrationsRerun, FailingModuleEndsTheListWhereItStands) {
    TestDatabase db;
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    // An index of the name F_DEPOT makes position 22 (create F_DEPOT) fail.
    db.exec("CREATE INDEX F_DEPOT ON P_DEVICE (CAISSEGID)");
    auto r = v7_3::run_migrations(db.manager());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Execution Error: error returned from database: (code: 1) there is already an "
              "index named F_DEPOT");
    auto exists = [&](const char* table) {
        return scalar(db.conn(), std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                             "'table' AND name = '") +
                                     table + "'") == "1";
    };
    EXPECT_TRUE(exists("F_CONDITION"));                         // position 21
    EXPECT_FALSE(exists("F_FAMCLIENT"));                        // position 23
    EXPECT_FALSE(exists("VX_PARAMS"));                          // position 47
    EXPECT_EQ(table_info(db.conn(), "APP_PARAMS").size(), 4u);  // position 1
    EXPECT_EQ(table_info(db.conn(), "P_DEVICE").size(), 34u);   // positions 48 to 51 not run
}

// Down operations are never part of an upgrade; each undoes its module's change as described.
TEST(MigrationsRerun, DownOperationsUndoTheirModule) {
    TestDatabase db;
    upgrade_new(db);
    const auto v72 = v7_2::modules();
    const auto v73 = v7_3::modules();

    ASSERT_TRUE(v73[50].down(db.manager()));  // drops CLOTURE_SOLDE_FOND_CAISSE
    EXPECT_EQ(table_info(db.conn(), "P_DEVICE").size(), 37u);
    ASSERT_TRUE(v73[0].down(db.manager()));  // drops APP_VERSION
    EXPECT_EQ(table_info(db.conn(), "APP_PARAMS").size(), 3u);

    const std::string before = schema_dump(db.conn());
    ASSERT_TRUE(v73[1].down(db.manager()));  // the rebuild is never undone
    EXPECT_EQ(schema_dump(db.conn()), before);

    ASSERT_TRUE(v73[21].down(db.manager()));  // DROP TABLE IF EXISTS "F_DEPOT"
    ASSERT_TRUE(v73[21].down(db.manager()));  // absent: still success
    ASSERT_TRUE(v72[8].down(db.manager()));   // DROP TABLE "VTQ_TICKCURRENTPIECE"
    auto again = v72[8].down(db.manager());   // without IF EXISTS an absent table fails
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(),
              "Execution Error: error returned from database: (code: 1) no such table: "
              "VTQ_TICKCURRENTPIECE");
}

}  // namespace
}  // namespace vtq::migrations::testing
