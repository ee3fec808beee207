#pragma once
// A database file of its own for each test, and the read-backs the migration tests compare.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/sqlite.hpp"
#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations::testing {

class TestDatabase {
  public:
    TestDatabase();  // a new, empty file in a fresh temporary folder
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    db::Connection& conn() { return *conn_; }
    SchemaManager& manager() { return manager_; }
    const std::filesystem::path& path() const { return path_; }

    // Runs SQL that a test needs for its set-up; fails the test on an error.
    void exec(std::string_view sql);

  private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::unique_ptr<db::Connection> conn_;
    SchemaManager manager_;
};

// A value as SQLite holds it: its storage class and its text form ("2" and "2.0" differ).
struct Value {
    int type;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    std::string text;
    bool operator==(const Value&) const = default;
};
using Row = std::vector<Value>;

std::vector<Row> rows(db::Connection& conn, std::string_view sql);
// The first value of the first row as text ("" when there is none).
std::string scalar(db::Connection& conn, std::string_view sql);

// "PRAGMA table_info" of a table, one "name|type|notnull|dflt|pk" line per column (dflt NULL
// written as "NULL").
std::vector<std::string> table_info(db::Connection& conn, std::string_view table);
// The table_info lines of a table on a new database after both lists.
std::vector<std::string> migrated_table_info(std::string_view table);
// VTQ_TICKLIGNE's columns as 7.2 creates it: name and declared type ("integer", "varchar(36)").
struct LineColumn {
    std::string name, type;
};
std::vector<LineColumn> tickligne_v72_columns();

// Each column's declared type and null clause exactly as its CREATE text in sqlite_master
// states them ("integer NOT NULL", "varchar(36) NULL", "integer -" when neither is stated).
std::vector<std::string> stated_definitions(db::Connection& conn, std::string_view table);

// Everything in sqlite_master ("type|name|tbl_name|sql" lines, sorted) with every table's
// table_info: equal dumps mean identical schemas.
std::string schema_dump(db::Connection& conn);

bool foreign_keys_on(db::Connection& conn);

}  // namespace vtq::migrations::testing
