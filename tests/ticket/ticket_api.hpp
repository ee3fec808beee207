#pragma once
// The local API started in-process on a free port with a data folder of its own, for the ticket
// route tests: requests over real sockets, and the database file read beside the server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../http_test_client.hpp"
#include "../test_support.hpp"
#include "datas/db/db.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "local_api/local_server.hpp"

namespace vtq::test {

// A data folder of its own with the local API started on it.
struct ApiHome {
    ApiHome() : app(AppHandle::with_data_dir(dir.path())) {
        LocalServerOptions o;
        o.settings.listen_port = 0;
        o.threads = 2;
        testing::internal::CaptureStdout();  // the upgrade's lines and the start line
        server = LocalServer::start(app, o);
        testing::internal::GetCapturedStdout();
    }
    TempDir dir;
    AppHandle app;
    std::unique_ptr<LocalServer> server;
};

// A new home for each case; a suite whose cases need no fresh one calls use() on one it keeps.
class TicketApi : public ::testing::Test {
  protected:
    void SetUp() override {
        own_ = std::make_unique<ApiHome>();
        use(*own_);
    }
    void TearDown() override { own_.reset(); }
    void use(ApiHome& home) {
        dir_ = &home.dir;
        app_ = &home.app;
        server_ = home.server.get();
    }

    HttpResponse post(std::string_view path, std::string_view body,
                      std::string_view content_type = "application/json") {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!content_type.empty()) headers.emplace_back("Content-Type", std::string(content_type));
        return http_request(server_->port(), "POST", path, headers, body);
    }
    HttpResponse get(std::string_view path) { return http_request(server_->port(), "GET", path); }

    // The rows of a query on the database file, values joined by '|' (NULL as "NULL").
    std::vector<std::string> rows(const std::string& sql) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(db::db_file_path(*app_).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << "open";
            sqlite3_close(db);
            return {};
        }
        auto out = joined_rows(db, sql);
        sqlite3_close(db);
        return out;
    }
    // A statement run on the database file beside the server, for rows the routes cannot make.
    void exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db::db_file_path(*app_).c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() ? "" : r.front();
    }
    // Every row of the four ticket tables and the pieces, for before/after comparisons.
    std::vector<std::string> snapshot() {
        std::vector<std::string> all;
        for (const char* t : {"VTQ_TICKENTETE", "VTQ_TICKLIGNE", "VTQ_TICKREGLEMENT",
                              "VTQ_TICKDUPLICATA", "VTQ_TICKCURRENTPIECE"}) {
            for (auto& r : rows(std::string("SELECT * FROM ") + t + " ORDER BY ID")) {
                all.push_back(std::string(t) + ":" + r);
            }
        }
        return all;
    }

    static std::string json_of(const json::Value& v) { return json::to_json_text(v); }

    std::unique_ptr<ApiHome> own_;
    const TempDir* dir_ = nullptr;
    const AppHandle* app_ = nullptr;
    LocalServer* server_ = nullptr;
};

// The first `n` bytes of a text, for answers whose start is what a test pins.
inline std::string head(const std::string& s, std::size_t n) { return s.substr(0, n); }

}  // namespace vtq::test
