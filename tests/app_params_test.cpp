/*
 * Checks how application parameters are read and saved, against a real SQLite database in a
 * temporary data folder. A helper migrates a new database to schema 7.2.0, and on to 7.3.0 when
 * asked, so that reads can be tried with and without the APP_VERSION column. The read cases each
 * get a folder of their own, whereas the save test keeps one database through all its calls, and
 * its later results depend on the row that the first call stored.
 */
#include <gtest/gtest.h>

#include "datas/db/db.hpp"
#include "datas/migrations/upgrade.hpp"
#include "services/app_params_service.hpp"
#include "test_support.hpp"

using namespace vtq;
using db::Connection;

namespace {

// Uses EXPECT rather than ASSERT because googletest's fatal checks need a function that returns
// void. The pool is therefore handed back even when a migration step failed.
db::DatabaseConnection migrated(const AppHandle& app, bool with_7_3) {
    auto pool = db::init_db(app);
    auto r = pool->run_sync([&](Connection& c) -> std::expected<void, db::DbErr> {
        migrations::SchemaManager m(c);
        // 7.2.0 is applied first even when 7.3.0 is wanted; an error here is returned before the
        // second step is tried.
        if (auto a = migrations::migrate_to_version(m, "7.2.0"); !a) return a;
        if (with_7_3) return migrations::migrate_to_version(m, "7.3.0");
        return {};
    });
    EXPECT_TRUE(r);
    return pool;
}

}  // namespace

TEST(AppParams, ReadAtStart) {
    // Accepts the record answered when nothing usable is stored. The device text is checked by its
    // length alone.
    const auto fallback = [](const AppParamsItemDto& p) {
        return !p.ID && p.DEVICE_ID && p.DEVICE_ID->size() == 36 && p.APP_VERSION == "1.0.0";
    };
    struct Case {
        const char* what;
        bool schema_7_3;
        // A null pointer leaves the database without migrations; an empty string migrates it but
        // inserts nothing.
        const char* rows;  // SQL run before the read
        std::function<bool(const AppParamsItemDto&)> expect;
    } cases[] = {
        {"no table at all", false, nullptr, fallback},
        {"empty table", true, "", fallback},
        {"a stored row", true,
         "INSERT INTO APP_PARAMS VALUES (0, 'dev', '2026-01-01 00:00:00', '7.3.21')",
         [](auto& p) { return p == AppParamsItemDto{0, std::string("dev"), std::string("7.3.21")}; }},
        {"NULL version reads as 1.0.0", true, "INSERT INTO APP_PARAMS VALUES (3, 'dev', NULL, NULL)",
         [](auto& p) { return p == AppParamsItemDto{3, std::string("dev"), std::string("1.0.0")}; }},
        {"NULL device stays absent", true, "INSERT INTO APP_PARAMS VALUES (3, NULL, NULL, '7.3.0')",
         [](auto& p) { return p == AppParamsItemDto{3, std::nullopt, std::string("7.3.0")}; }},
        {"table without APP_VERSION keeps ID and device", false,
         "INSERT INTO APP_PARAMS VALUES (9, 'dev', NULL)",
         [](auto& p) { return p == AppParamsItemDto{9, std::string("dev"), std::string("1.0.0")}; }},
        {"two rows: the lowest ID", true,
         "INSERT INTO APP_PARAMS VALUES (7, 'b', NULL, '7.3.0'); INSERT INTO APP_PARAMS VALUES (2, 'a', NULL, '7.3.21')",
         [](auto& p) { return p == AppParamsItemDto{2, std::string("a"), std::string("7.3.21")}; }},
        {"unreadable device falls back", true, "INSERT INTO APP_PARAMS VALUES (0, x'00ff', NULL, '7.3.21')",
         fallback},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto app = AppHandle::with_data_dir(dir.path());
        auto pool = c.rows ? migrated(app, c.schema_7_3) : db::init_db(app);
        if (c.rows && *c.rows) {
            // A failing script ends the whole test, so the cases after it do not run.
            ASSERT_TRUE(pool->run_sync([&](Connection& conn) { return conn.execute_script(c.rows); })) << c.what;
        }
        auto p = services::get_app_params(pool);
        EXPECT_TRUE(c.expect(p)) << c.what << ": ID=" << p.ID.value_or(-1) << " DEVICE_ID="
                                 << p.DEVICE_ID.value_or("<none>") << " APP_VERSION=" << p.APP_VERSION.value_or("<none>");
    }
}

TEST(AppParams, SaveInsertsRowZeroThenUpdatesByIdAndReportsErrors) {
    test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    auto pool = migrated(app, true);
    // Without an ID the save inserts, and the new row gets ID 0.
    auto first = services::save_app_params(pool, {std::nullopt, std::string("dev"), std::string("7.3.0")});
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->ID, 0);
    EXPECT_EQ(first->APP_VERSION, "7.3.0");
    ASSERT_TRUE(first->DATE_CREATION);
    // "2026-01-01 00:00:00" has this length: 10 for the date, 1 for the blank, 8 for the time.
    EXPECT_EQ(first->DATE_CREATION->size(), 19u);
    // With an ID the save updates, here the row stored just above.
    auto second = services::save_app_params(pool, {0, std::string("dev"), std::string("7.3.21")});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->APP_VERSION, "7.3.21");
    // A second insert of row 0 violates the key; an update of a missing ID fails.
    auto dup = services::save_app_params(pool, {std::nullopt, std::string("dev"), std::string("7.3.21")});
    ASSERT_FALSE(dup);
    // 1555 is SQLite's extended code for a primary key conflict. Only the start is compared, which
    // leaves the wording after the code free.
    EXPECT_TRUE(dup.error().display().starts_with("Execution Error: error returned from database: (code: 1555)"))
        << dup.error().display();
    // A given ID means an update and does not turn into an insert when no row has it.
    auto missing = services::save_app_params(pool, {42, std::string("dev"), std::string("7.3.21")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "None of the records are updated");
}
