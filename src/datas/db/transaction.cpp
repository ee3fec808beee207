#include "datas/db/transaction.hpp"

namespace vtq::db {

std::expected<Transaction, DbErr> Transaction::begin(Connection& conn) {
    // IMMEDIATE takes the write lock at once, so no statement of the work can fail on it later.
    auto begun = conn.execute_script("BEGIN IMMEDIATE");
    if (!begun) return std::unexpected(std::move(begun.error()));
    return Transaction(conn);
}

Transaction::~Transaction() {
    if (conn_ && !sqlite3_get_autocommit(conn_->raw())) (void)conn_->execute_script("ROLLBACK");
}

std::expected<void, DbErr> Transaction::commit() {
    Connection* conn = conn_;
    conn_ = nullptr;
    auto done = conn->execute_script("COMMIT");
    // A failed COMMIT leaves the transaction open: undo it so that the connection stays usable.
    if (!done && !sqlite3_get_autocommit(conn->raw())) (void)conn->execute_script("ROLLBACK");
    return done;
}

}  // namespace vtq::db
