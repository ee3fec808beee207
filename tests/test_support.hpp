#pragma once
// Small helpers shared by the tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vtq::test {

// A fresh folder under the system's temporary directory, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("vtq-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The string values of one key in a JSON text as the answers write it (`"KEY":"value"`, no
// blank), in the text's order: a list answer's values of a column, row after row.
inline std::vector<std::string> values_of(std::string_view text, std::string_view key) {
    std::vector<std::string> out;
    const std::string needle = "\"" + std::string(key) + "\":\"";
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
        at += needle.size();
        out.emplace_back(text.substr(at, text.find('"', at) - at));
    }
    return out;
}

// A size of this process from /proc/self/status in KiB ("VmRSS" resident, "VmSize" address
// space), -1 when the field is missing.
inline long process_status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// The rows of a query, each as its values' text joined by '|' (NULL as "NULL"); a query that
// does not prepare or run is a test failure.
inline std::vector<std::string> joined_rows(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string line;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (i) line += '|';
            const unsigned char* t = sqlite3_column_text(st, i);
            line += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out.push_back(std::move(line));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
}

// The name of a parameterised case made from a text of the case (its value, its column, what it
// tries): letters and digits kept, '-' written "minus", any other run of bytes one '_', then the
// case's index, which keeps two cases of the same text apart.
inline std::string case_name(std::string_view text, std::size_t index) {
    std::string out;
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            out += c;
        } else if (c == '-') {
            out += out.empty() || out.back() == '_' ? "minus" : "_minus";
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    if (!out.empty() && out.back() != '_') out += '_';
    return out + std::to_string(index);
}

}  // namespace vtq::test
