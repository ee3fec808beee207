/*
 * Runs the database part of a program start against temporary data directories and checks what the
 * upgrade prints, logs, saves and backs up. A test starts once to get a database, changes the
 * stored version or the backups folder behind the program's back, then starts again and compares
 * the result. The state that carries over from one start to the next is on disk: the parameters
 * row in the database and the files in the backups folder. The first start therefore comes before
 * any SQL that edits APP_PARAMS, except where a test builds an older schema by hand.
 */
#include "local_api/upgrade_database.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "datas/db/db.hpp"
#include "datas/migrations/upgrade.hpp"
#include "lib/panic.hpp"
#include "services/app_params_service.hpp"
#include "test_support.hpp"

using namespace vtq;
using db::Connection;
using db::DbErr;

namespace {

// What one start leaves for the checks: the parameters as they stand after the upgrade, the text
// written to both streams, and whether the database file was absent beforehand.
struct StartResult {
    AppParamsItemDto params;
    std::string out;
    std::string err;
    bool was_new = false;
};

// The database part of a start: presence test, open, parameters read, upgrade.
StartResult start(const AppHandle& app) {
    StartResult r;
    // Asked before the pool is opened, because the file exists once a start has run and the answer
    // would then be false even for a first start.
    r.was_new = !db::db_file_exists(app);
    auto pool = db::init_db(app);
    r.params = services::get_app_params(pool);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        // The parameters go in as read and come back changed: after a first start r.params holds
        // the new version, without a second read.
        upgrade_database(app, r.params, pool, r.was_new);
    } catch (...) {
        // Both captures must end before the panic leaves. GoogleTest allows one capture per stream
        // at a time, so the next start in the same test, as in a loop over bad versions, would
        // abort. The captured text is lost with r in this case.
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        throw;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Runs SQL between two starts, on a pool of its own. A failed ASSERT here returns from this helper
// only: the test is marked as failed but its next lines still run.
void exec(const AppHandle& app, const std::string& sql) {
    auto pool = db::init_db(app);
    auto r = pool->run_sync([&](Connection& c) { return c.execute_script(sql); });
    ASSERT_TRUE(r) << r.error().display();
}

// Names of all entries in the backups folder, subfolders included. The error code makes a missing
// folder give an empty list instead of an exception, so "no backup" holds whether or not the
// folder was made. Directory order is unspecified; sorting lets the tests use fixed indexes.
std::vector<std::string> backups(const AppHandle& app) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(*app.data_dir / "backups", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the panic's message, or an empty string when the start ends normally. Other exceptions
// pass through and fail the test.
std::string stop_message(const AppHandle& app) {
    try {
        start(app);
    } catch (const Panic& p) {
        return p.message();
    }
    return "";
}

}  // namespace

TEST(UpgradeDatabase, FirstStartRunsEveryStepWithoutBackupAndSavesRowZero) {
    test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    auto first = start(app);
    EXPECT_TRUE(first.was_new);
    EXPECT_EQ(first.out, "UPGRADE TO 7.2.0\nUPGRADE TO 7.3.0\nUPGRADE TO 7.3.21\n");
    EXPECT_EQ(first.params.ID, 0);
    EXPECT_EQ(first.params.APP_VERSION, "7.3.21");
    ASSERT_TRUE(first.params.DEVICE_ID);
    // The pattern is that of a random (version 4) UUID in lower case: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(*first.params.DEVICE_ID,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_TRUE(backups(app).empty());

    // The next start reads the same values and does nothing.
    auto second = start(app);
    EXPECT_FALSE(second.was_new);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.params, first.params);
    EXPECT_TRUE(backups(app).empty());
}

// Only steps above the stored version run. From 7.3.0 that leaves 7.3.21 alone; 8.0.0 is above
// every step, so nothing runs, no backup is made and the stored version is not lowered.
TEST(UpgradeDatabase, StoredVersionDecidesTheSteps) {
    struct Case {
        const char* stored;
        const char* out;
        bool backup;
    } cases[] = {
        {"7.3.0", "UPGRADE TO 7.3.21\n", true},
        {"7.3.21-beta", "UPGRADE TO 7.3.21\n", true},  // a pre-release is lower than its release
        {"7.3.21", "", false},
        {"8.0.0", "", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto app = AppHandle::with_data_dir(dir.path());
        // This start creates the full 7.3.21 schema. The UPDATE then lowers the version text only,
        // so the repeated step meets tables that already have its changes.
        auto device = start(app).params.DEVICE_ID;
        exec(app, std::string("UPDATE APP_PARAMS SET APP_VERSION = '") + c.stored + "'");
        auto r = start(app);
        EXPECT_EQ(r.out, c.out) << c.stored;
        EXPECT_EQ(r.params.DEVICE_ID, device) << c.stored;
        auto names = backups(app);
        if (c.backup) {
            ASSERT_EQ(names.size(), 1u) << c.stored;
            // The dots of the stored version are escaped so that they match only dots: 7.3.0
            // becomes 7\.3\.0, followed by eight date digits and six time digits.
            EXPECT_TRUE(std::regex_match(names[0], std::regex(std::string("database_v") + std::regex_replace(c.stored, std::regex("\\."), "\\.") +
                                                              "_\\d{8}_\\d{6}\\.db")))
                << names[0];
            EXPECT_EQ(r.params.APP_VERSION, "7.3.21");
        } else {
            EXPECT_TRUE(names.empty()) << c.stored;
            EXPECT_EQ(r.params.APP_VERSION, c.stored);
        }
    }
}

// One value lacks its third number, the other has a letter in front. Both must panic while the
// version is being read, before a backup file is written.
TEST(UpgradeDatabase, InvalidStoredVersionStopsBeforeAnyBackup) {
    for (const char* bad : {"7.3", "v7.3.0"}) {
        test::TempDir dir;
        auto app = AppHandle::with_data_dir(dir.path());
        start(app);
        exec(app, std::string("UPDATE APP_PARAMS SET APP_VERSION = '") + bad + "'");
        EXPECT_EQ(stop_message(app), "Invalid version format in AppParams") << bad;
        EXPECT_TRUE(backups(app).empty()) << bad;
    }
}

TEST(UpgradeDatabase, BackupIsACompleteDatabaseAndOldOnesAreTrimmedToTwo) {
    test::TempDir dir;
    // The backup's target path goes into an SQL statement, where an unescaped quote would end the
    // string literal early.
    auto app = AppHandle::with_data_dir(dir.path() / "shop's data");  // a quote in the path
    start(app);
    std::filesystem::create_directories(*app.data_dir / "backups");
    // The five files are a day old and one minute apart, so old_4 is the newest of them and the
    // backup of this run is newer still. Keeping two out of six leaves that backup and old_4.
    auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 5; ++i) {
        auto p = *app.data_dir / "backups" / ("old_" + std::to_string(i) + ".db");
        std::ofstream(p) << "x";
        std::filesystem::last_write_time(p, old_time + std::chrono::minutes(i));
    }
    exec(app, "UPDATE APP_PARAMS SET APP_VERSION = '7.3.0'");
    auto r = start(app);
    // Backup and trim failures are reported on stderr without stopping the start, so an empty text
    // shows that both succeeded.
    EXPECT_EQ(r.err, "");
    auto names = backups(app);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with("database_v7.3.0_")) << names[0];
    EXPECT_EQ(names[1], "old_4.db");
    // The backup holds the tables as they were before the step.
    auto copy = *Connection::open((*app.data_dir / "backups" / names[0]).string(), {});
    auto st = copy->prepare("SELECT APP_VERSION FROM APP_PARAMS", DbErr::Kind::Query);
    ASSERT_TRUE(st && *st->step());
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)), "7.3.0");
}

TEST(UpgradeDatabase, BackupAndTrimFailuresAreLoggedAndTheUpgradeGoesOn) {
    test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    start(app);
    std::filesystem::create_directories(*app.data_dir / "backups" / "a_folder");
    // At 48 hours the folder is older than old_0 (24 hours) and old_1 (23 hours), so the trim
    // reaches it first. With the new backup there are four entries, and all four remain.
    std::filesystem::last_write_time(*app.data_dir / "backups" / "a_folder",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    for (int i = 0; i < 2; ++i) {
        auto p = *app.data_dir / "backups" / ("old_" + std::to_string(i) + ".db");
        std::ofstream(p) << "x";
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 - i));
    }
    exec(app, "UPDATE APP_PARAMS SET APP_VERSION = '7.3.0'");
    auto r = start(app);
    EXPECT_TRUE(r.err.starts_with("Erreur lors du nettoyage des anciens backups : ")) << r.err;
    EXPECT_EQ(r.params.APP_VERSION, "7.3.21");
    // The folder sorted first stopped the trim: everything after it stays.
    EXPECT_EQ(backups(app).size(), 4u);

    // A backup name already taken (same version, same second) makes VACUUM INTO fail; the run goes
    // on. The names of the next ten minutes are taken beforehand: a loaded machine, or a virtual
    // machine's clock stepped forward on resume, must not carry the backup past them.
    test::TempDir dir2;
    auto app2 = AppHandle::with_data_dir(dir2.path());
    start(app2);
    exec(app2, "UPDATE APP_PARAMS SET APP_VERSION = '7.3.0'");
    std::filesystem::create_directories(*app2.data_dir / "backups");
    for (int s = -2; s < 600; ++s) {
        std::time_t t = std::time(nullptr) + s;
        std::tm tm{};
        // The stamp is built in UTC and must agree with the one the backup forms, or no name would
        // collide.
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
        // The content matters: VACUUM INTO accepts an existing file if it is empty and fails only
        // on one that holds data.
        std::ofstream(*app2.data_dir / "backups" / (std::string("database_v7.3.0_") + stamp + ".db")) << "taken";
    }
    {
        auto pool = db::init_db(app2);
        // Called directly first, to see the error itself; the full start below then shows the same
        // kind of error logged and passed over.
        auto taken = backup_database(pool, db::db_file_path(app2), "7.3.0");
        ASSERT_FALSE(taken);
        EXPECT_TRUE(taken.error().display().starts_with("Execution Error: ")) << taken.error().display();
    }
    auto r2 = start(app2);
    EXPECT_TRUE(r2.err.starts_with("Erreur lors de la sauvegarde de la base sqlite avant migration de 7.3.0 vers 7.3.21 : Execution Error: "))
        << r2.err;
    EXPECT_EQ(r2.params.APP_VERSION, "7.3.21");

    // A backups "folder" that is a file: the folder cannot be made, a Custom error is logged.
    test::TempDir dir3;
    auto app3 = AppHandle::with_data_dir(dir3.path());
    start(app3);
    exec(app3, "UPDATE APP_PARAMS SET APP_VERSION = '7.3.0'");
    std::ofstream(*app3.data_dir / "backups") << "not a folder";
    auto r3 = start(app3);
    EXPECT_NE(r3.err.find("vers 7.3.21 : Custom Error: "), std::string::npos) << r3.err;
    EXPECT_EQ(r3.params.APP_VERSION, "7.3.21");
}

TEST(UpgradeDatabase, OlderSchemaKeepsItsRowAndDeviceIdentifier) {
    test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    {
        // A database at the 7.2.0 schema, with its parameters row.
        db::init_db(app);
        auto pool = db::init_db(app);
        AppParamsItemDto p{std::nullopt, std::string("11111111-2222-4333-8444-555555555555"), std::string("1.0.0")};
        // Stops the schema at 7.2.0. The row inserted next names no APP_VERSION, and the upgrade
        // treats such a row as version 1.0.0: all three steps run, 7.2.0 a second time, and the
        // backup's name carries 1.0.0.
        auto up = pool->run_sync([](Connection& c) {
            migrations::SchemaManager m(c);
            return migrations::migrate_to_version(m, "7.2.0");
        });
        ASSERT_TRUE(up);
        exec(app, "INSERT INTO APP_PARAMS (ID, DEVICE_ID, DATE_CREATION) VALUES (5, "
                  "'11111111-2222-4333-8444-555555555555', '2026-01-01 00:00:00')");
    }
    auto r = start(app);
    EXPECT_EQ(r.out, "UPGRADE TO 7.2.0\nUPGRADE TO 7.3.0\nUPGRADE TO 7.3.21\n");
    // The row had ID 5 before the upgrade. Finding 5 and not 0 shows that the version was saved
    // into the existing row.
    EXPECT_EQ(r.params.ID, 5);
    EXPECT_EQ(r.params.DEVICE_ID, "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(r.params.APP_VERSION, "7.3.21");
    auto names = backups(app);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("database_v1.0.0_"));
}

TEST(UpgradeDatabase, AStartInterruptedBeforeTheVersionSaveRecoversOnTheNextStart) {
    // The 7.3.0 list ran but its save did not (power loss): the row is missing, so the stored
    // version reads "1.0.0" and the list runs again; its column additions skip what exists.
    test::TempDir dir;
    auto app = AppHandle::with_data_dir(dir.path());
    start(app);
    // The ticket line is the witness that repeating the steps over a full schema loses no data.
    exec(app, "DELETE FROM APP_PARAMS; INSERT INTO VTQ_TICKLIGNE (PK_ID, DL_QTE) VALUES ('line-1', 2.5)");
    auto r = start(app);
    EXPECT_EQ(r.out, "UPGRADE TO 7.2.0\nUPGRADE TO 7.3.0\nUPGRADE TO 7.3.21\n");
    EXPECT_EQ(r.params.APP_VERSION, "7.3.21");
    EXPECT_EQ(r.params.ID, 0);
    auto pool = db::init_db(app);
    auto kept = pool->run_sync([](Connection& c) -> std::expected<double, DbErr> {
        auto st = c.prepare("SELECT DL_QTE FROM VTQ_TICKLIGNE WHERE PK_ID = 'line-1'", DbErr::Kind::Query);
        if (!st) return std::unexpected(st.error());
        // A vanished line becomes an error with its own message, so the column is not read without
        // a row.
        if (!*st->step()) return std::unexpected(DbErr::custom("line lost"));
        return sqlite3_column_double(st->raw(), 0);
    });
    ASSERT_TRUE(kept) << kept.error().display();
    // Exact comparison is fine here, since 2.5 has an exact binary form.
    EXPECT_EQ(*kept, 2.5);
}
