#pragma once
// A transaction on the caller's connection, inside one database job: rolled back when it leaves
// scope uncommitted (an error returned early, or a panic thrown through the job).
//
// Begun while the connection is already inside a transaction (a job of a shared batch, or a
// transaction within a transaction), it is a savepoint of that one: commit releases it into the
// enclosing transaction and rollback undoes only its own writes, so a job means the same alone
// and inside a batch.
#include <expected>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"

namespace vtq::db {

class Transaction {
  public:
    static std::expected<Transaction, DbErr> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(o.conn_), nested_(o.nested_) {
        o.conn_ = nullptr;
    }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    std::expected<void, DbErr> commit();
    bool nested() const { return nested_; }

  private:
    Transaction(Connection& conn, bool nested) : conn_(&conn), nested_(nested) {}
    Connection* conn_;  // null once committed or rolled back
    bool nested_;
};

}  // namespace vtq::db
