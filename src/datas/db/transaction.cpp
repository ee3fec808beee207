#include "datas/db/transaction.hpp"

namespace vtq::db {

namespace {
// One name for every level: SQLite resolves a savepoint name to the innermost one.
constexpr const char* kSavepoint = "SAVEPOINT vtq_tx";
constexpr const char* kRelease = "RELEASE vtq_tx";
constexpr const char* kRollbackTo = "ROLLBACK TO vtq_tx; RELEASE vtq_tx";
}  // namespace

std::expected<Transaction, DbErr> Transaction::begin(Connection& conn) {
    bool nested = conn.in_transaction();
    // IMMEDIATE takes the write lock at once, so no statement of the work can fail on it later.
    auto begun = conn.execute_cached(nested ? kSavepoint : "BEGIN IMMEDIATE");
    if (!begun) return std::unexpected(std::move(begun.error()));
    return Transaction(conn, nested);
}

Transaction::~Transaction() {
    if (!conn_ || !conn_->in_transaction()) return;
    (void)conn_->execute_script(nested_ ? kRollbackTo : "ROLLBACK");
}

std::expected<void, DbErr> Transaction::commit() {
    Connection* conn = conn_;
    conn_ = nullptr;
    if (nested_) {
        auto done = conn->execute_cached(kRelease);
        if (!done && conn->in_transaction()) (void)conn->execute_script(kRollbackTo);
        return done;
    }
    auto done = conn->execute_cached("COMMIT");
    // A failed COMMIT leaves the transaction open: undo it so that the connection stays usable.
    if (!done && conn->in_transaction()) (void)conn->execute_script("ROLLBACK");
    return done;
}

}  // namespace vtq::db
