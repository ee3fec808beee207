#include "datas/db/sqlite.hpp"

#include <algorithm>
#include <iterator>

namespace vtq::db {

namespace {
DbErr error_of(sqlite3* db, DbErr::Kind kind) {
    return DbErr{kind, sqlite_error_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db))};
}
}  // namespace

std::expected<std::unique_ptr<Connection>, DbErr> Connection::open(const std::string& path,
                                                                   const OpenOptions& options) {
    // No allocation statistics are read, and keeping them takes a process-wide mutex on every
    // allocation. Set before the library's first use; later it is refused, harmlessly.
    static const int no_memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)no_memstatus;
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        DbErr err = db ? error_of(db, DbErr::Kind::Conn)
                       : DbErr::conn(sqlite_error_text(rc, sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        return std::unexpected(err);
    }
    sqlite3_extended_result_codes(db, 1);
    // A double-quoted name that matches no column must be an error, not a string literal: the
    // parameters read relies on a missing APP_VERSION column failing.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(db, options.busy_timeout_ms);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, options.max_variables);
    std::unique_ptr<Connection> conn(new Connection(db, options.statement_cache));
    // Opening is lazy in SQLite: the first statement tells whether the file is a database.
    std::string setup = "PRAGMA foreign_keys = ON;";
    if (options.wal) setup += "PRAGMA journal_mode = WAL;";
    if (auto r = conn->execute_script(setup); !r) {
        return std::unexpected(DbErr::conn(r.error().message));
    }
    return conn;
}

Connection::Connection(sqlite3* db, std::size_t cache_capacity)
    : db_(db), cache_capacity_(cache_capacity), opened_at_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
    index_.clear();
    for (auto& e : lru_) sqlite3_finalize(e.stmt);
    lru_.clear();
    sqlite3_close_v2(db_);
}

std::expected<void, DbErr> Connection::execute_cached(std::string_view sql) {
    auto stmt = prepare_cached(sql, DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->run();
}

std::expected<void, DbErr> Connection::execute_script(std::string_view sql) {
    // sqlite3_exec needs a terminated string.
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        DbErr err = DbErr::exec(
            sqlite_error_text(sqlite3_extended_errcode(db_), msg ? msg : sqlite3_errmsg(db_)));
        sqlite3_free(msg);
        return std::unexpected(err);
    }
    return {};
}

std::expected<Statement, DbErr> Connection::prepare_cached(std::string_view sql, DbErr::Kind kind) {
    if (auto it = index_.find(sql); it != index_.end()) {
        CacheEntry& entry = *it->second;
        // Its borrower is still stepping it (a nested use of the same text): lending it twice
        // would reset the statement under that borrower.
        if (entry.on_loan) return prepare(sql, kind);
        lru_.splice(lru_.begin(), lru_, it->second);
        sqlite3_reset(entry.stmt);
        sqlite3_clear_bindings(entry.stmt);
        entry.on_loan = true;
        return Statement(entry, kind);
    }
    if (cache_capacity_ == 0) return prepare(sql, kind);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
        return std::unexpected(error_of(db_, kind));
    }
    if (lru_.size() >= cache_capacity_) {
        // The least recently used entry that nobody holds makes room; when every entry is on
        // loan the text keeps a statement of its own rather than finalizing one in use.
        auto victim = std::find_if(lru_.rbegin(), lru_.rend(),
                                   [](const CacheEntry& e) { return !e.on_loan; });
        if (victim == lru_.rend()) return Statement(stmt, true, kind);
        auto pos = std::prev(victim.base());
        index_.erase(pos->sql);
        sqlite3_finalize(pos->stmt);
        lru_.erase(pos);
    }
    lru_.push_front(CacheEntry{std::string(sql), stmt, true});
    index_.emplace(lru_.front().sql, lru_.begin());
    return Statement(lru_.front(), kind);
}

std::size_t Connection::statements_on_loan() const {
    return static_cast<std::size_t>(
        std::count_if(lru_.begin(), lru_.end(), [](const CacheEntry& e) { return e.on_loan; }));
}

std::expected<Statement, DbErr> Connection::prepare(std::string_view sql, DbErr::Kind kind) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        return std::unexpected(error_of(db_, kind));
    }
    return Statement(stmt, true, kind);
}

DbErr Connection::last_error(DbErr::Kind kind) const { return error_of(db_, kind); }

Statement::~Statement() {
    if (!stmt_) return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (loan_) loan_->on_loan = false;
    }
}

std::expected<bool, DbErr> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error_of(sqlite3_db_handle(stmt_), kind_));
}

std::expected<void, DbErr> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return std::unexpected(r.error());
        if (!*r) return {};
    }
}

std::string sql_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace vtq::db
