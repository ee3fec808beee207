// Power cuts during the schema upgrade of a 7.2 database that holds data: build/vtq-local-api is
// killed (SIGKILL) at moments spread over its upgrade (the backup, the v7_3 list, the rebuild of
// the line table), then started again. After the kill the file passes PRAGMA integrity_check; the
// next start completes the upgrade with every row of the ticket tables kept and the schema of a
// new database; every backup left behind is a whole database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "../test_support.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/migrations/schema_manager.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "local_api_process.hpp"

using namespace vtq;
namespace t = vtq::test;
using namespace std::chrono_literals;

namespace {

constexpr int kHeaders = 4000;
constexpr int kLinesPerHeader = 20;  // 80k lines: the rebuild copies them all
constexpr int kPaymentsPerHeader = 2;
const char* const kTables[] = {"VTQ_TICKENTETE", "VTQ_TICKLIGNE", "VTQ_TICKREGLEMENT"};

struct Column {
    std::string name, type;
};

std::vector<Column> columns_of(t::DbFile& db, const std::string& table) {
    std::vector<Column> out;
    for (const auto& r :
         db.rows("SELECT name, lower(type) FROM pragma_table_info('" + table + "')"))
        out.push_back({r.substr(0, r.find('|')), r.substr(r.find('|') + 1)});
    return out;
}

bool numeric(const std::string& type) {
    return type.starts_with("int") || type == "real" || type.starts_with("decimal") ||
           type.starts_with("numeric") || type == "boolean";
}

// Every column of the table filled by its declared kind from the row number n.
std::string fill_sql(t::DbFile& db, const std::string& table, int rows, int per_piece) {
    std::string names, values;
    for (const auto& c : columns_of(db, table)) {
        if (c.name == "ID") continue;
        std::string v;
        if (c.name == "DO_PIECE_INTERNAL") {
            v = "'T' || (n / " + std::to_string(per_piece) + ")";
        } else if (c.name == "PK_ID") {
            v = "'" + table + "-' || n";
        } else if (c.name == "DL_QTE") {
            v = "n % 9 + 1";
        } else if (c.type.starts_with("int") || c.type == "boolean") {
            v = "n % 1000";
        } else if (numeric(c.type)) {
            v = "n * 0.25";
        } else {
            v = "'" + c.name + "-' || n";
        }
        names += (names.empty() ? "" : ", ") + c.name;
        values += (values.empty() ? "" : ", ") + v;
    }
    return "WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < " +
           std::to_string(rows - 1) + ") INSERT INTO " + table + " (" + names + ") SELECT " +
           values + " FROM seq;";
}

// What must survive of a table: the row count, the key sum, every numeric column's total and
// every text column's total length, over the columns it had at 7.2 (the rebuild makes DL_QTE
// real: its total stays the same).
std::string fingerprint(t::DbFile& db, const std::string& table, const std::vector<Column>& cols) {
    std::string sql = "SELECT COUNT(*), SUM(ID)";
    for (const auto& c : cols) {
        if (c.name == "ID") continue;
        sql += numeric(c.type) ? ", TOTAL(" + c.name + ")" : ", TOTAL(length(" + c.name + "))";
    }
    return db.scalar(sql + " FROM " + table);
}

// A 7.2 database with its parameters row and tickets, made once for every round.
const std::filesystem::path& pristine_v72() {
    static t::TempDir folder;
    static std::filesystem::path path;
    if (!path.empty()) return path;
    path = folder.path() / "v72.sqlite";
    {
        auto conn = db::Connection::open(path.string(), {.create = true, .wal = true});
        EXPECT_TRUE(conn);
        migrations::SchemaManager manager(**conn);
        EXPECT_TRUE(migrations::v7_2::run_migrations(manager));
    }
    t::DbFile db(path);
    std::string script =
        "BEGIN; INSERT INTO APP_PARAMS (ID, DEVICE_ID, DATE_CREATION) VALUES (3, "
        "'11111111-2222-4333-8444-555555555555', '2026-01-01 00:00:00');";
    script += fill_sql(db, "VTQ_TICKENTETE", kHeaders, 1);
    script += fill_sql(db, "VTQ_TICKLIGNE", kHeaders * kLinesPerHeader, kLinesPerHeader);
    script += fill_sql(db, "VTQ_TICKREGLEMENT", kHeaders * kPaymentsPerHeader, kPaymentsPerHeader);
    script += "COMMIT;";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db.raw(), script.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "");
    sqlite3_free(err);
    return path;
}

// Where the kill found the upgrade, read from the file and the lines printed before it.
std::string stage_of(t::DbFile& db, const std::string& out) {
    if (out.find("UPGRADE TO 7.3.21") != std::string::npos) return "after the upgrade";
    if (out.find("UPGRADE TO 7.3.0") != std::string::npos) return "after the v7_3 list";
    if (out.find("UPGRADE TO 7.2.0") == std::string::npos) return "backup or v7_2 list";
    const bool rebuilt = db.scalar(
                             "SELECT lower(type) FROM pragma_table_info('VTQ_TICKLIGNE') "
                             "WHERE name = 'DL_QTE'") == "real";
    if (!rebuilt) return "v7_3 list, up to the end of the line-table rebuild";
    return "v7_3 list, after the rebuild";
}

std::string schema_of(t::DbFile& db) {
    std::string all;
    for (const auto& r : db.rows("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE "
                                 "'sqlite_%' ORDER BY type, name"))
        all += r + "\n";
    return all;
}

void copy_fresh(const std::filesystem::path& from, const std::filesystem::path& root) {
    auto folder = t::data_folder(root);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(from, folder / "db.sqlite");
}

// Every file in the backups folder is a whole database holding all the lines.
void expect_whole_backups(const std::filesystem::path& folder) {
    for (const auto& backup : std::filesystem::directory_iterator(folder / "backups")) {
        t::DbFile b(backup.path());
        EXPECT_EQ(b.scalar("PRAGMA quick_check"), "ok") << backup.path();
        EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM VTQ_TICKLIGNE"),
                  std::to_string(kHeaders * kLinesPerHeader))
            << backup.path();
    }
}

}  // namespace

TEST(CrashDuringTheUpgrade, TheNextStartCompletesItWithNoRowLost) {
    const auto& v72 = pristine_v72();
    std::map<std::string, std::vector<std::string>> before;
    std::map<std::string, std::vector<Column>> cols;
    {
        t::DbFile db(v72);
        for (const char* table : kTables) {
            cols[table] = columns_of(db, table);
            before[table] = {fingerprint(db, table, cols[table])};
        }
    }
    // A new database's schema, and how long a whole upgrade of the copy takes.
    std::string new_schema;
    {
        t::TempDir fresh;
        t::LocalApiProcess api(fresh.path());
        ASSERT_TRUE(api.wait_started()) << api.output();
        api.kill();
        t::DbFile db(t::data_folder(fresh.path()) / "db.sqlite");
        new_schema = schema_of(db);
    }
    std::chrono::microseconds whole{};
    {
        t::TempDir calib;
        copy_fresh(v72, calib.path());
        auto start = std::chrono::steady_clock::now();
        t::LocalApiProcess api(calib.path());
        ASSERT_TRUE(api.wait_started()) << api.output();
        whole = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    const int rounds = t::reliability_rounds(5);
    std::mt19937 rng(std::random_device{}());
    std::map<std::string, int> stages;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        t::TempDir root;
        copy_fresh(v72, root.path());
        const auto folder = t::data_folder(root.path());
        // Moments spread evenly over the upgrade, each shifted at random within its slice.
        auto slice = whole / rounds;
        auto delay =
            slice * round + std::chrono::microseconds(
                                std::uniform_int_distribution<long long>(0, slice.count())(rng));
        std::string out;
        {
            t::LocalApiProcess api(root.path());
            std::this_thread::sleep_for(delay);
            api.kill();
            out = api.output();
        }
        {
            t::DbFile db(folder / "db.sqlite");
            ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
            ++stages[stage_of(db, out)];
        }
        {
            t::LocalApiProcess api(root.path());
            ASSERT_TRUE(api.wait_started()) << api.output();
            EXPECT_EQ(api.request("GET", "/api/app/get-version").status, 200);
        }
        t::DbFile db(folder / "db.sqlite");
        EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(db.scalar("SELECT ID || '|' || DEVICE_ID || '|' || APP_VERSION FROM APP_PARAMS"),
                  "3|11111111-2222-4333-8444-555555555555|7.3.21");
        for (const char* table : kTables)
            EXPECT_EQ(fingerprint(db, table, cols[table]), before[table][0]) << table;
        EXPECT_EQ(db.scalar("SELECT typeof(DL_QTE) FROM VTQ_TICKLIGNE LIMIT 1"), "real");
        EXPECT_EQ(schema_of(db), new_schema);
        expect_whole_backups(folder);
    }
    std::printf("upgrade of a 7.2 database (%d lines) taking %lld ms, killed %d times:\n",
                kHeaders * kLinesPerHeader, static_cast<long long>(whole.count() / 1000), rounds);
    for (const auto& [stage, n] : stages) std::printf("  %3d  %s\n", n, stage.c_str());
}

TEST(CrashDuringTheUpgrade, AKillWhileTheBackupIsWrittenLeavesNoTruncatedBackup) {
    const auto& v72 = pristine_v72();
    t::TempDir root;
    copy_fresh(v72, root.path());
    const auto folder = t::data_folder(root.path());
    {
        t::LocalApiProcess api(root.path());
        // Killed as soon as the backup has begun to be written.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline && api.running()) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder / "backups", ec)) {
                const auto name = e.path().filename().string();
                if (!name.ends_with("-journal") && std::filesystem::file_size(e.path(), ec) > 0)
                    seen = true;
            }
            if (!seen) std::this_thread::sleep_for(200us);
        }
        ASSERT_TRUE(seen) << api.output();
        api.kill();
        EXPECT_EQ(api.output().find("UPGRADE TO 7.2.0"), std::string::npos);
    }
    std::this_thread::sleep_for(1100ms);  // the next backup's name (to the second) differs
    {
        t::LocalApiProcess api(root.path());
        ASSERT_TRUE(api.wait_started()) << api.output();
    }
    expect_whole_backups(folder);
}

// The disk fills while the upgrade writes its backup (the backups folder out of space): the cut
// backup is removed, the failure is logged, the upgrade goes on and keeps every row. With the
// whole data folder out of space the start stops (code 101) and leaves the 7.2 file as it was;
// the next start with space completes the upgrade.
TEST(DiskFullDuringTheUpgrade, ABackupCutShortIsRemovedAndAFullFolderStopsTheStartHarmlessly) {
    const auto& v72 = pristine_v72();
    std::map<std::string, std::string> before;
    std::map<std::string, std::vector<Column>> cols;
    {
        t::DbFile db(v72);
        for (const char* table : kTables) {
            cols[table] = columns_of(db, table);
            before[table] = fingerprint(db, table, cols[table]);
        }
    }
    auto expect_rows_kept = [&](const std::filesystem::path& file) {
        t::DbFile db(file);
        EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
        for (const char* table : kTables)
            EXPECT_EQ(fingerprint(db, table, cols[table]), before[table]) << table;
    };
    {
        SCOPED_TRACE("backups folder full");
        t::TempDir root;
        copy_fresh(v72, root.path());
        const auto folder = t::data_folder(root.path());
        std::filesystem::create_directories(folder / "backups");
        std::ofstream(root.path() / "budget") << 200000;  // far less than the backup needs
        t::LocalApiProcess api(root.path(),
                               t::write_budget_env(folder / "backups", root.path() / "budget"));
        ASSERT_TRUE(api.wait_started()) << api.output();
        api.kill();
        EXPECT_TRUE(std::filesystem::is_empty(folder / "backups"));
        std::ifstream in(folder / "logs" / "app.log");
        std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(log.find("Erreur lors de la sauvegarde de la base sqlite avant migration"),
                  std::string::npos)
            << log;
        expect_rows_kept(folder / "db.sqlite");
        t::DbFile db(folder / "db.sqlite");
        EXPECT_EQ(db.scalar("SELECT APP_VERSION FROM APP_PARAMS"), "7.3.21");
    }
    {
        SCOPED_TRACE("data folder full");
        t::TempDir root;
        copy_fresh(v72, root.path());
        const auto folder = t::data_folder(root.path());
        std::ofstream(root.path() / "budget") << 0;
        {
            t::LocalApiProcess api(root.path(),
                                   t::write_budget_env(folder, root.path() / "budget"));
            EXPECT_FALSE(api.wait_started());
            EXPECT_EQ(api.wait(), 101);
        }
        expect_rows_kept(folder / "db.sqlite");
        {
            t::DbFile db(folder / "db.sqlite");
            EXPECT_FALSE(db.has_column("APP_PARAMS", "APP_VERSION"));
        }
        for (const auto& e : std::filesystem::directory_iterator(folder / "backups"))
            ADD_FAILURE() << "left behind: " << e.path();
        t::LocalApiProcess api(root.path());  // space is back
        ASSERT_TRUE(api.wait_started()) << api.output();
        api.kill();
        expect_rows_kept(folder / "db.sqlite");
    }
}
