/*
 * Gives a migration test a throwaway SQLite file and turns what the database holds into plain
 * strings and rows that can be compared with ==. TestDatabase owns the folder, the connection and
 * the schema manager built on that connection. The read-backs rest on rows(), which runs a query
 * and records a test failure if it cannot; scalar, table_info, stated_definitions and schema_dump
 * shape its result. Two helpers supply expected values instead: one migrates a second new database
 * through 7.2.0 and then 7.3.0, the other reads the registry.
 */
#include "test_database.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "datas/migrations/schema_statements.hpp"
#include "datas/migrations/upgrade.hpp"

namespace vtq::migrations::testing {

namespace {

std::filesystem::path make_temp_dir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; it then holds the name of the folder that was created.
    std::string pattern = (std::filesystem::temp_directory_path() / "vtq-mig-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::unique_ptr<db::Connection> open_new(const std::filesystem::path& path) {
    auto conn = db::Connection::open(path.string(), {.create = true});
    // This runs in a constructor's initialiser list, where a gtest ASSERT cannot return, so a
    // failure is thrown.
    if (!conn) throw std::runtime_error(conn.error().display());
    return std::move(*conn);
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Members are initialised in the order the class declares them: folder, path, connection, manager.
// Each one needs the one before it, so the declarations must keep that order.
TestDatabase::TestDatabase()
    : dir_(make_temp_dir()), path_(dir_ / "db.sqlite"), conn_(open_new(path_)), manager_(*conn_) {}

TestDatabase::~TestDatabase() {
    // The connection is closed before its file is deleted. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    conn_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TestDatabase::exec(std::string_view sql) {
    auto r = conn_->execute_script(sql);
    // ASSERT returns from exec alone: the failure is recorded, but the calling test runs on.
    ASSERT_TRUE(r) << r.error().display() << "\n" << sql;
}

std::vector<Row> rows(db::Connection& conn, std::string_view sql) {
    std::vector<Row> out;
    auto stmt = conn.prepare(sql, db::DbErr::Kind::Query);
    if (!stmt) {
        ADD_FAILURE() << stmt.error().display() << "\n" << sql;
        return out;
    }
    for (;;) {
        auto step = stmt->step();
        if (!step) {
            ADD_FAILURE() << step.error().display() << "\n" << sql;
            return out;
        }
        if (!*step) break;
        Row row;
        for (int i = 0; i < stmt->column_count(); ++i) {
            // The type is read before the text, because sqlite3_column_text may convert the value
            // and the type is undefined after that. NULL gives a null pointer, stored as empty
            // text; the type still tells it from ''.
            int type = sqlite3_column_type(stmt->raw(), i);
            const auto* text = sqlite3_column_text(stmt->raw(), i);
            row.push_back({type, text ? reinterpret_cast<const char*>(text) : ""});
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::string scalar(db::Connection& conn, std::string_view sql) {
    auto r = rows(conn, sql);
    if (r.empty() || r.front().empty()) return {};
    return r.front().front().text;
}

std::vector<std::string> table_info(db::Connection& conn, std::string_view table) {
    std::vector<std::string> out;
    // A key column comes out as, for example, "ID|integer|1|NULL|1".
    for (const Row& r : rows(conn, "PRAGMA table_info(\"" + std::string(table) + "\")")) {
        // cid, name, type, notnull, dflt_value, pk
        // SQLite reports the standard type names in capitals; the declared text is checked on
        // the CREATE statement itself (stated_definitions).
        std::string type = r[2].text;
        for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.push_back(r[1].text + "|" + type + "|" + r[3].text + "|" +
                      (r[4].type == SQLITE_NULL ? "NULL" : r[4].text) + "|" + r[5].text);
    }
    return out;
}

std::vector<std::string> migrated_table_info(std::string_view table) {
    TestDatabase db;
    if (!migrate_to_version(db.manager(), "7.2.0") || !migrate_to_version(db.manager(), "7.3.0"))
        throw std::runtime_error("migrations failed");
    return table_info(db.conn(), table);
}

std::vector<LineColumn> tickligne_v72_columns() {
    std::vector<LineColumn> out;
    for (const auto& c : schema::created_shape(entity::tables::vtq_tickligne).columns) {
        out.push_back({std::string(c.name), schema::type_text(c.type)});
    }
    return out;
}

std::vector<std::string> stated_definitions(db::Connection& conn, std::string_view table) {
    std::string sql =
        scalar(conn, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = " +
                         db::sql_quote(table));
    std::vector<std::string> out;
    auto open = sql.find('(');
    auto close = sql.rfind(')');
    // No parentheses also covers a missing table, for which scalar returns empty text.
    if (open == std::string::npos || close == std::string::npos) return out;
    std::string body = sql.substr(open + 1, close - open - 1);
    // Definitions hold no comma of their own (varchar(N) has one number), so commas split them.
    std::size_t pos = 0;
    // The last part sets end to the body's size, so pos becomes size + 1 and the loop stops.
    while (pos <= body.size()) {
        auto end = body.find(',', pos);
        if (end == std::string::npos) end = body.size();
        std::string def;
        std::string_view part(body.data() + pos, end - pos);
        std::size_t lp = 0;
        while (lp < part.size()) {  // drop "-- ..." comment lines
            auto le = part.find('\n', lp);
            if (le == std::string_view::npos) le = part.size();
            std::string line = trim(part.substr(lp, le - lp));
            if (!line.empty() && !line.starts_with("--")) def += (def.empty() ? "" : " ") + line;
            lp = le + 1;
        }
        // Drop the name; keep the declared type and the null clause.
        std::string rest = def.substr(def.find(' ') + 1);
        // For DL_TIMBRE integer DEFAULT 0, rest is "integer DEFAULT 0", so the type is "integer"
        // and the null clause stays "-".
        std::string type = rest.substr(0, rest.find(' '));
        std::string null = "-";
        // NOT NULL is tested first, since " NULL" is found inside it as well.
        if (rest.find(" NOT NULL") != std::string::npos) {
            null = "NOT NULL";
        } else if (rest.find(" NULL") != std::string::npos) {
            null = "NULL";
        }
        out.push_back(type + " " + null);
        pos = end + 1;
    }
    return out;
}

std::string schema_dump(db::Connection& conn) {
    std::string out;
    // The sort makes dumps comparable whatever order the objects were created in. Automatic
    // indexes have NULL as their sql, which leaves the last field empty.
    for (const Row& r :
         rows(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
        out += r[0].text + "|" + r[1].text + "|" + r[2].text + "|" + r[3].text + "\n";
        if (r[0].text != "table") continue;
        for (const auto& c : table_info(conn, r[1].text)) out += "  " + c + "\n";
    }
    return out;
}

bool foreign_keys_on(db::Connection& conn) { return scalar(conn, "PRAGMA foreign_keys") == "1"; }

}  // namespace vtq::migrations::testing
