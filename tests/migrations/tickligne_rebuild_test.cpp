// The v7_3 rebuild of VTQ_TICKLIGNE (DL_QTE from integer to real): every line survives with its
// values and its ID, a table of another shape is refused untouched, and a failure midway is
// rolled back.
#include <gtest/gtest.h>

#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "datas/migrations/vtq_tickligne_rebuild.hpp"
#include "test_database.hpp"

namespace vtq::migrations::testing {
namespace {

const MigrationModule& rebuild_module() { return v7_3::modules()[1]; }

// Every column but ID gets a value of its declared kind; DL_QTE gets the given quantity and
// DL_TIMBRE is left NULL on request (it accepts NULL in both shapes).
void insert_line(TestDatabase& db, int line, const std::string& dl_qte, bool null_timbre) {
    std::string names, values;
    for (const auto& c : tickligne_v72_columns()) {
        if (c.name == "ID") continue;
        std::string value;
        if (c.name == "DL_QTE") {
            value = dl_qte;
        } else if (c.name == "DL_TIMBRE" && null_timbre) {
            value = "NULL";
        } else if (c.type == "integer") {
            value = std::to_string(line * 100 + static_cast<int>(names.size() % 97));
        } else if (c.type == "real") {
            value = std::to_string(line) + ".25";
        } else {
            value = db::sql_quote(c.name + "-" + std::to_string(line));
        }
        names += (names.empty() ? "" : ", ") + c.name;
        values += (values.empty() ? "" : ", ") + value;
    }
    db.exec("INSERT INTO VTQ_TICKLIGNE (" + names + ") VALUES (" + values + ")");
}

constexpr std::size_t kDlQteIndex = 32;  // column 33

TEST(TickLigneRebuild, KeepsEveryLineWithItsIdAndMakesTheQuantityReal) {
    TestDatabase db;
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    insert_line(db, 1, "1", false);
    insert_line(db, 2, "3", true);
    insert_line(db, 3, "2", false);
    insert_line(db, 4, "5", false);
    // IDs 3 and 4 were handed out and deleted: they must not come back.
    db.exec("DELETE FROM VTQ_TICKLIGNE WHERE ID IN (1, 4)");
    const auto before = rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE ORDER BY ID");
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0][kDlQteIndex], (Value{SQLITE_INTEGER, "3"}));

    auto r = rebuild_module().up(db.manager());
    ASSERT_TRUE(r) << r.error().display();

    auto after = rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE ORDER BY ID");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0][kDlQteIndex], (Value{SQLITE_FLOAT, "3.0"}));
    EXPECT_EQ(after[1][kDlQteIndex], (Value{SQLITE_FLOAT, "2.0"}));
    auto expected = before;
    expected[0][kDlQteIndex] = {SQLITE_FLOAT, "3.0"};
    expected[1][kDlQteIndex] = {SQLITE_FLOAT, "2.0"};
    EXPECT_EQ(after, expected);  // IDs 2 and 3, every other value, the NULL in DL_TIMBRE

    EXPECT_EQ(table_info(db.conn(), "VTQ_TICKLIGNE"), migrated_table_info("VTQ_TICKLIGNE"));
    EXPECT_EQ(scalar(db.conn(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                     "'VTQ_TICKLIGNE_TMP'"),
              "0");
    EXPECT_TRUE(foreign_keys_on(db.conn()));

    // The key counter goes on after the highest ID ever handed out (4), not the highest copied.
    db.exec("INSERT INTO VTQ_TICKLIGNE (PK_ID, DL_QTE) VALUES (NULL, 1.5)");
    EXPECT_EQ(scalar(db.conn(), "SELECT MAX(ID) FROM VTQ_TICKLIGNE"), "5");
    auto added = rows(db.conn(),
                      "SELECT DL_QTE, typeof(DL_QTE), DL_TIMBRE, DL_VALORISE, FA_CODEFAMILLE "
                      "FROM VTQ_TICKLIGNE WHERE ID = 5");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][0].text, "1.5");
    EXPECT_EQ(added[0][1].text, "real");
    EXPECT_EQ(added[0][2], (Value{SQLITE_INTEGER, "0"}));  // the default that stays
    EXPECT_EQ(added[0][3].type, SQLITE_NULL);              // defaults that are gone
    EXPECT_EQ(added[0][4].type, SQLITE_NULL);
}

TEST(TickLigneRebuild, EmptyTableStartsItsIdsAtOne) {
    TestDatabase db;
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    ASSERT_TRUE(rebuild_module().up(db.manager()));
    db.exec("INSERT INTO VTQ_TICKLIGNE (PK_ID) VALUES ('a')");
    EXPECT_EQ(scalar(db.conn(), "SELECT ID FROM VTQ_TICKLIGNE"), "1");
}

TEST(TickLigneRebuild, RunningAgainGivesTheSameColumnsRowsAndIds) {
    TestDatabase db;
    ASSERT_TRUE(v7_2::run_migrations(db.manager()));
    insert_line(db, 1, "4", false);
    insert_line(db, 2, "7", true);
    ASSERT_TRUE(rebuild_module().up(db.manager()));
    const std::string schema = schema_dump(db.conn());
    const auto data = rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE ORDER BY ID");
    const auto sequence = rows(db.conn(), "SELECT * FROM sqlite_sequence");
    ASSERT_TRUE(rebuild_module().up(db.manager()));
    EXPECT_EQ(schema_dump(db.conn()), schema);
    EXPECT_EQ(rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE ORDER BY ID"), data);
    EXPECT_EQ(rows(db.conn(), "SELECT * FROM sqlite_sequence"), sequence);
}

// The copy goes by position, so a table whose columns are not the 83 expected names in order
// would mix values up: the module refuses it and changes nothing.
TEST(TickLigneRebuild, RefusesATableOfAnotherShapeAndChangesNothing) {
    struct Case {
        const char* what;
        std::string columns;  // column list of the CREATE TABLE, or empty for no table
        const char* message;
    };
    std::vector<std::string> names;
    for (const auto& c : tickligne_v72_columns()) names.push_back(c.name);
    auto joined = [](const std::vector<std::string>& list) {
        std::string out;
        for (const auto& n : list) out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    auto swapped = names;
    std::swap(swapped[31], swapped[32]);  // LS_QTE and DL_QTE
    auto shorter = names;
    shorter.pop_back();
    auto longer = names;
    longer.push_back("EXTRA_COL");
    const Case cases[] = {
        {"two columns swapped", joined(swapped),
         "Custom Error: VTQ_TICKLIGNE cannot be rebuilt: column 32 is DL_QTE where LS_QTE is "
         "expected"},
        {"one column missing", joined(shorter),
         "Custom Error: VTQ_TICKLIGNE cannot be rebuilt: it has 82 columns where 83 are "
         "expected"},
        {"one column more", joined(longer),
         "Custom Error: VTQ_TICKLIGNE cannot be rebuilt: it has 84 columns where 83 are "
         "expected"},
        {"no table", "", "Custom Error: VTQ_TICKLIGNE cannot be rebuilt: the table does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase db;
        if (!c.columns.empty()) {
            db.exec("CREATE TABLE VTQ_TICKLIGNE (" + c.columns + ");" +
                    "INSERT INTO VTQ_TICKLIGNE (ID, DL_QTE, LS_QTE) VALUES (7, 2, 9);");
        }
        const std::string schema = schema_dump(db.conn());
        const auto data =
            c.columns.empty() ? std::vector<Row>{} : rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE");
        auto r = rebuild_module().up(db.manager());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, db::DbErr::Kind::Custom);
        EXPECT_EQ(r.error().display(), c.message);
        EXPECT_EQ(schema_dump(db.conn()), schema);
        if (!c.columns.empty()) {
            EXPECT_EQ(rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE"), data);
        }
        EXPECT_TRUE(foreign_keys_on(db.conn()));
    }
}

// Column names compare as SQLite compares them: other letter case is the same column.
TEST(TickLigneRebuild, AcceptsTheExpectedNamesInOtherLetterCase) {
    TestDatabase db;
    std::string columns;
    for (const auto& c : tickligne_v72_columns()) {
        std::string lower = c.name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        columns += (columns.empty() ? "" : ", ") + lower;
    }
    db.exec("CREATE TABLE VTQ_TICKLIGNE (" + columns +
            "); INSERT INTO VTQ_TICKLIGNE (id, dl_qte) "
            "VALUES (3, 2)");
    ASSERT_TRUE(rebuild_module().up(db.manager()));
    EXPECT_EQ(scalar(db.conn(), "SELECT ID || ':' || DL_QTE FROM VTQ_TICKLIGNE"), "3:2.0");
}

// A statement that fails inside the script's transaction: everything it did is rolled back,
// foreign keys are on again, no transaction is left open, and the statement's error comes back.
TEST(TickLigneRebuild, FailureInsideTheScriptIsRolledBack) {
    struct Case {
        const char* what;
        const char* setup;
        const char* message;
    } cases[] = {
        // fails at CREATE TABLE VTQ_TICKLIGNE_TMP, the first statement of the transaction
        {"leftover work table", "CREATE TABLE VTQ_TICKLIGNE_TMP (X text)",
         "Execution Error: error returned from database: (code: 1) table VTQ_TICKLIGNE_TMP "
         "already exists"},
        // fails at the RENAME, after the old table was dropped
        {"view over the line table", "CREATE VIEW V_LIGNES AS SELECT DL_QTE FROM VTQ_TICKLIGNE",
         "Execution Error: error returned from database: (code: 1) error in view V_LIGNES: no "
         "such table: main.VTQ_TICKLIGNE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase db;
        ASSERT_TRUE(v7_2::run_migrations(db.manager()));
        insert_line(db, 1, "2", false);
        db.exec(c.setup);
        const std::string schema = schema_dump(db.conn());
        const auto data = rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE");
        auto r = rebuild_module().up(db.manager());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.message);
        EXPECT_FALSE(db.manager().in_transaction());
        EXPECT_TRUE(foreign_keys_on(db.conn()));
        EXPECT_EQ(schema_dump(db.conn()), schema);  // DL_QTE still integer, no work table added
        EXPECT_EQ(rows(db.conn(), "SELECT * FROM VTQ_TICKLIGNE"), data);
        // And the list stops there with that error.
        auto list = v7_3::run_migrations(db.manager());
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().display(), c.message);
    }
}

TEST(TickLigneRebuild, ScriptHasItsDocumentedForm) {
    const std::string& script = vtq_tickligne_rebuild_script();
    EXPECT_TRUE(
        script.starts_with("PRAGMA foreign_keys=OFF;\n\nBEGIN TRANSACTION;\n\n"
                           "CREATE TABLE VTQ_TICKLIGNE_TMP (\n"
                           "    ID integer NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
                           "    MD_DOGID varchar(36) NULL,\n"))
        << script;
    for (const char* part : {
             "    LS_QTE real NULL,\n\n    -- MODIFICATION\n    DL_QTE real NULL,\n\n"
             "    DL_PRIXUNITAIRE real NULL,\n",
             "    DL_TIMBRE integer DEFAULT 0,\n",
             "    CL_EXTRAS text NULL,\n    Z_CHECKED integer NULL\n);\n\n",
             "INSERT INTO VTQ_TICKLIGNE_TMP\nSELECT * FROM VTQ_TICKLIGNE;\n\n",
             "DROP TABLE VTQ_TICKLIGNE;\n\nALTER TABLE VTQ_TICKLIGNE_TMP\nRENAME TO "
             "VTQ_TICKLIGNE;\n\nCOMMIT;\n\nPRAGMA foreign_keys=ON;\n",
         }) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(script.ends_with("COMMIT;\n\nPRAGMA foreign_keys=ON;\n"));
}

}  // namespace
}  // namespace vtq::migrations::testing
