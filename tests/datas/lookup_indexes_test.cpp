// The lookup indexes: there after start-up on every look-up column, created again without fault
// on the next start, and used by the look-up statements.
#include "datas/dao/lookup_indexes.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "../test_support.hpp"
#include "datas/db/db.hpp"
#include "lib/local_server.hpp"

namespace vtq::test {
namespace {

std::set<std::string> texts(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::set<std::string> out;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* t = sqlite3_column_text(st, i);
            row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.insert(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

TEST(LookupIndexes, CreatedAtEveryStartAndUsedByTheLookups) {
    TempDir dir;
    const AppHandle app = AppHandle::with_data_dir(dir.path());
    LocalServerOptions o;
    o.settings.listen_port = 0;
    o.threads = 1;
    testing::internal::CaptureStdout();
    LocalServer::start(app, o).reset();
    LocalServer::start(app, o).reset();  // IF NOT EXISTS: the second start finds them
    testing::internal::GetCapturedStdout();

    const auto file = db::db_file_path(app);
    const auto indexes = texts(file,
                               "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                               "AND name LIKE 'IDX_%'");
    std::set<std::string> expected;
    for (const auto& index : dao::lookup_indexes()) {
        const std::string table(index.table->name());
        expected.insert("IDX_" + table + "_" + std::string(index.column) + "|" + table);
    }
    EXPECT_EQ(indexes, expected);
    const auto plan =
        texts(file,
              "EXPLAIN QUERY PLAN SELECT \"F_ARTCOMPTA\".\"ID\" FROM \"F_ARTCOMPTA\" "
              "WHERE \"F_ARTCOMPTA\".\"AR_REF\" = 'A' ORDER BY \"F_ARTCOMPTA\".\"ID\" DESC");
    bool uses = false;
    for (const std::string& step : plan)
        uses |= step.find("INDEX IDX_F_ARTCOMPTA_AR_REF") != std::string::npos;
    EXPECT_TRUE(uses) << *plan.begin();
}

}  // namespace
}  // namespace vtq::test
