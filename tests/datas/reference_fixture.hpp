#pragma once
// The local API started in-process over a data folder whose reference tables a generator fills:
// every column gets a value made from its type and the row number, and a test's table of rows
// sets the columns its cases look at. Requests go over real sockets.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../http_test_client.hpp"
#include "../test_support.hpp"
#include "datas/db/db.hpp"
#include "datas/entity/registry.hpp"
#include "json/body.hpp"
#include "json/value.hpp"
#include "local_api/local_server.hpp"

namespace vtq::test {

struct Null {};
using Cell = std::variant<Null, std::int64_t, double, std::string>;
// Column name to value; the columns a row leaves out get the generator's value.
using RowCells = std::map<std::string, Cell>;

// The value the generator gives column `c` in row n (counted from 1): the row number for the key
// and integers, n + 0.25 for decimals, "<column>-<n>" for texts, a small JSON array for the
// columns that hold JSON.
inline Cell generated(const entity::ColumnDesc& c, int n) {
    if (c.list == entity::ListKind::Json) return "[{\"n\":" + std::to_string(n) + "}]";
    switch (c.type()) {
        case entity::ColumnType::Integer:
            return std::int64_t{n};
        case entity::ColumnType::Decimal:
            return n + 0.25;
        default:
            return std::string(c.name) + "-" + std::to_string(n);
    }
}

// Writes rows straight into the database file, beside the running server.
class TableFiller {
  public:
    explicit TableFiller(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open";
        sqlite3_busy_timeout(db_, 5000);
    }
    ~TableFiller() { sqlite3_close(db_); }

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "");
        }
        sqlite3_free(err);
    }

    // Rows 1..rows.size() of the table: ID n, every column generated unless the row sets it.
    void fill(const entity::TableDesc& table, const std::vector<RowCells>& rows) {
        exec("BEGIN");
        exec("DELETE FROM \"" + std::string(table.name()) + "\"");
        std::string cols, marks;
        std::vector<const entity::ColumnDesc*> columns;
        for (const entity::ColumnDesc& c : table.lines) {
            if (!c.is_column()) continue;
            cols += (cols.empty() ? "\"" : ", \"") + std::string(c.name) + "\"";
            marks += marks.empty() ? "?" : ", ?";
            columns.push_back(&c);
        }
        const std::string sql = "INSERT INTO \"" + std::string(table.name()) + "\" (" + cols +
                                ") VALUES (" + marks + ")";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_);
            exec("ROLLBACK");
            return;
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const int n = static_cast<int>(r + 1);
            sqlite3_reset(st);
            for (std::size_t k = 0; k < columns.size(); ++k) {
                auto given = rows[r].find(std::string(columns[k]->name));
                const Cell cell =
                    given != rows[r].end() ? given->second : generated(*columns[k], n);
                bind(st, static_cast<int>(k + 1), cell);
            }
            if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_);
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    }

  private:
    static void bind(sqlite3_stmt* st, int i, const Cell& cell) {
        if (const auto* v = std::get_if<std::int64_t>(&cell)) {
            sqlite3_bind_int64(st, i, *v);
        } else if (const auto* d = std::get_if<double>(&cell)) {
            sqlite3_bind_double(st, i, *d);
        } else if (const auto* s = std::get_if<std::string>(&cell)) {
            sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, i);
        }
    }

    sqlite3* db_ = nullptr;
};

// One server and data folder, started on demand.
class ReferenceServer {
  public:
    ReferenceServer() {
        app_ = std::make_unique<AppHandle>(AppHandle::with_data_dir(dir_.path()));
        LocalServerOptions o;
        o.settings.listen_port = 0;
        o.threads = 2;
        testing::internal::CaptureStdout();  // the upgrade's lines and the start line
        server_ = LocalServer::start(*app_, o);
        testing::internal::GetCapturedStdout();
        filler_ = std::make_unique<TableFiller>(db::db_file_path(*app_));
    }

    TableFiller& filler() { return *filler_; }

    HttpResponse post(std::string_view path, std::string_view body,
                      std::optional<std::string> content_type = "application/json") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (content_type) headers.emplace_back("Content-Type", *content_type);
        return http_request(server_->port(), "POST", path, headers, body);
    }
    // POST /api/cashdesk/datas/<route>/get.
    HttpResponse list(std::string_view route, std::string_view body,
                      std::optional<std::string> content_type = "application/json") {
        return post("/api/cashdesk/datas/" + std::string(route) + "/get", body,
                    std::move(content_type));
    }

  private:
    TempDir dir_;
    std::unique_ptr<AppHandle> app_;
    std::unique_ptr<LocalServer> server_;
    std::unique_ptr<TableFiller> filler_;
};

// The values of one key in each element of an answer array, as JSON texts ("3", "\"X\"").
inline std::vector<std::string> column_of(const std::string& body, std::string_view key = "ID") {
    std::vector<std::string> out;
    auto v = json::read_json<json::Value>(body);
    if (!v || v->kind() != json::Value::Kind::array) {
        ADD_FAILURE() << "not an array: " << body;
        return out;
    }
    for (const json::Value& item : v->items()) {
        const json::Value* f = item.find(key);
        out.push_back(f ? json::to_json_text(*f) : "<absent>");
    }
    return out;
}

// "10,7,4,1" from the IDs of an answer.
inline std::string ids_of(const std::string& body, std::string_view key = "ID") {
    std::string out;
    for (const std::string& id : column_of(body, key)) out += (out.empty() ? "" : ",") + id;
    return out;
}

}  // namespace vtq::test
