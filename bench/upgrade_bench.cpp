// Creating a new database file and bringing it to version 7.3 through the two migration lists,
// beside the same DDL run as one script straight through sqlite3_exec: the difference is what
// the module layer (table_info guards, column checks, statement rendering) costs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "datas/db/sqlite.hpp"
#include "datas/migrations/schema_statements.hpp"
#include "datas/migrations/upgrade.hpp"
#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"
#include "datas/migrations/vtq_tickligne_rebuild.hpp"

namespace {

using vtq::migrations::MigrationModule;

class Folder {
  public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vtq-upgrade-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string next_file() {
        return (dir_ / ("db" + std::to_string(++count_) + ".sqlite")).string();
    }

  private:
    std::filesystem::path dir_;
    int count_ = 0;
};

void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
}

// What the lists issue on a new database, as one script, rendered from the same descriptions.
std::string whole_ddl_script() {
    std::string script;
    for (auto list : {vtq::migrations::v7_2::modules(), vtq::migrations::v7_3::modules()}) {
        for (const MigrationModule& m : list) {
            switch (m.action()) {
                case MigrationModule::Action::CreateTable:
                    script += vtq::migrations::schema::create_table_statement(m.created_table());
                    break;
                case MigrationModule::Action::AddColumn:
                    script += vtq::migrations::schema::add_column_statement(
                        m.table().name(),
                        vtq::migrations::schema::added_column(m.table(), m.column()));
                    break;
                case MigrationModule::Action::RebuildTickLigne:
                    script += vtq::migrations::vtq_tickligne_rebuild_script();
                    break;
            }
            script += ";\n";
        }
    }
    return script;
}

void BM_NewDatabaseThroughBothLists(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        std::string path = folder.next_file();
        {
            auto conn = vtq::db::Connection::open(path, {.create = true});
            if (!conn) {
                state.SkipWithError(conn.error().display().c_str());
                return;
            }
            vtq::migrations::SchemaManager manager(**conn);
            for (const char* version : {"7.2.0", "7.3.0"}) {
                if (auto r = vtq::migrations::migrate_to_version(manager, version); !r) {
                    state.SkipWithError(r.error().display().c_str());
                    return;
                }
            }
        }
        state.PauseTiming();
        remove_file(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewDatabaseThroughBothLists)->Unit(benchmark::kMillisecond);

void BM_NewDatabaseThroughOneRawScript(benchmark::State& state) {
    Folder folder;
    const std::string script = whole_ddl_script();
    for (auto _ : state) {
        std::string path = folder.next_file();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            state.SkipWithError("open failed");
            sqlite3_close_v2(db);
            return;
        }
        char* message = nullptr;
        if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            state.SkipWithError(message ? message : "exec failed");
            sqlite3_free(message);
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_close_v2(db);
        state.PauseTiming();
        remove_file(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewDatabaseThroughOneRawScript)->Unit(benchmark::kMillisecond);

}  // namespace
