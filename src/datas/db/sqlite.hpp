#pragma once
// A thin RAII layer over the SQLite C API: one connection, its prepared-statement cache, and
// statements with bound values and column reads. The rest of the program reaches SQLite only
// through this folder; the wrappers are inline, so a read or bind costs what the C call does.
// Only the database thread touches a Connection.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "datas/db/db_err.hpp"

namespace vtq::db {

struct OpenOptions {
    bool create = false;  // create a missing file
    bool wal = false;     // put the file in WAL mode (only for a file we create)
    int busy_timeout_ms = 5000;
    int max_variables = 32766;  // bound-variable limit, as the API's batch limits assume
    std::size_t statement_cache = 100;
};

class Statement;

// The storage class of a value in a result.
enum class ColumnType : int {
    Integer = SQLITE_INTEGER,
    Real = SQLITE_FLOAT,
    Text = SQLITE_TEXT,
    Blob = SQLITE_BLOB,
    Null = SQLITE_NULL,
};

class Connection {
  public:
    static std::expected<std::unique_ptr<Connection>, DbErr> open(const std::string& path,
                                                                  const OpenOptions& options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* raw() const { return db_; }

    // Runs SQL text without parameters (one or several statements). Errors are Execution errors.
    std::expected<void, DbErr> execute_script(std::string_view sql);
    // Runs one statement without parameters through the statement cache: for the transaction
    // and savepoint statements that every save repeats. Errors are Execution errors.
    std::expected<void, DbErr> execute_cached(std::string_view sql);

    // A prepared statement from the cache (or newly prepared), reset and with its bindings cleared.
    // The statement stays owned by the cache and is lent to one borrower at a time: an entry on
    // loan is neither evicted nor lent again. A text whose entry is on loan, or that finds the
    // cache full of entries on loan, gets a statement of its own, finalized when dropped.
    // `kind` chooses the error prefix on failure.
    std::expected<Statement, DbErr> prepare_cached(std::string_view sql, DbErr::Kind kind);
    // A statement prepared for one use (not cached).
    std::expected<Statement, DbErr> prepare(std::string_view sql, DbErr::Kind kind);

    DbErr last_error(DbErr::Kind kind) const;
    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    // How many values one statement may bind.
    int variable_limit() const { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }
    // True while a transaction is open (a script that stopped midway can leave one behind).
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }

    // Cached statements, and how many of them are on loan right now.
    std::size_t cached_statements() const { return lru_.size(); }
    std::size_t statements_on_loan() const;

    struct CacheEntry {
        std::string sql;
        sqlite3_stmt* stmt;
        bool on_loan = false;
    };

  private:
    explicit Connection(sqlite3* db, std::size_t cache_capacity);

    sqlite3* db_;
    std::size_t cache_capacity_;
    std::list<CacheEntry> lru_;  // most recently used first
    std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> index_;
    std::chrono::steady_clock::time_point opened_at_;
};

// A statement handle. Owning (one-use) or borrowed from the connection's cache; a borrowed one
// hands its cache entry back when dropped.
class Statement {
  public:
    Statement(sqlite3_stmt* stmt, bool owned, DbErr::Kind kind)
        : stmt_(stmt), owned_(owned), kind_(kind) {}
    Statement(Connection::CacheEntry& loan, DbErr::Kind kind)
        : stmt_(loan.stmt), owned_(false), kind_(kind), loan_(&loan) {}
    Statement(Statement&& o) noexcept
        : stmt_(o.stmt_), owned_(o.owned_), kind_(o.kind_), loan_(o.loan_) {
        o.stmt_ = nullptr;
        o.loan_ = nullptr;
    }
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    sqlite3_stmt* raw() const { return stmt_; }

    // Binding, 1-based like SQLite.
    void bind_null(int i) { sqlite3_bind_null(stmt_, i); }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, int v) { sqlite3_bind_int(stmt_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bind(int i, std::string_view v) {
        sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // A text bound without a copy: its bytes must stay put until the statement has run. An
    // empty text keeps a pointer that is not null, so that it stays a text and not NULL.
    void bind_static(int i, std::string_view v) {
        sqlite3_bind_text64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
    }
    template <class T>
    void bind(int i, const std::optional<T>& v) {
        if (v)
            bind(i, *v);
        else
            bind_null(i);
    }

    // One step: true when a row is ready, false when done, an error otherwise.
    std::expected<bool, DbErr> step();
    // Steps to the end, for statements that return no rows.
    std::expected<void, DbErr> run();
    // Back to the start, bindings kept, for another run with new values.
    void reset() { sqlite3_reset(stmt_); }

    int column_count() const { return sqlite3_column_count(stmt_); }
    const char* column_name(int i) const { return sqlite3_column_name(stmt_, i); }

    // Reads of the row the statement stands on (its last step answered true), by column index,
    // with SQLite's own conversions; the typed, checked reads are in row.hpp.
    ColumnType column_type(int i) const {
        return static_cast<ColumnType>(sqlite3_column_type(stmt_, i));
    }
    std::int64_t column_int64(int i) const { return sqlite3_column_int64(stmt_, i); }
    int column_int(int i) const { return sqlite3_column_int(stmt_, i); }
    // The text as SQLite holds it, valid until the next step, reset or conversion of the cell.
    std::string_view column_text(int i) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
        return text ? std::string_view(text, size) : std::string_view();
    }

  private:
    sqlite3_stmt* stmt_;
    bool owned_;
    DbErr::Kind kind_;
    Connection::CacheEntry* loan_ =
        nullptr;  // list nodes keep their address; an entry on loan stays
};

// A SQL string literal: single quotes doubled, the whole in single quotes.
std::string sql_quote(std::string_view text);

}  // namespace vtq::db
