#pragma once
// A transaction on the caller's connection, inside one database job: rolled back when it leaves
// scope uncommitted (an error returned early, or a panic thrown through the job).
#include <expected>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"

namespace vtq::db {

class Transaction {
  public:
    static std::expected<Transaction, DbErr> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    std::expected<void, DbErr> commit();

  private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;  // null once committed or rolled back
};

}  // namespace vtq::db
