#include "datas/dao/statement_run.hpp"

namespace vtq::dao {

std::expected<void, db::DbErr> execute(db::Connection& conn, const entity::BoundStatement& s,
                                       bool cached) {
    auto stmt = cached ? conn.prepare_cached(s.sql, db::DbErr::Kind::Exec)
                       : conn.prepare(s.sql, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    entity::bind_values(*stmt, s.values);
    return stmt->run();
}

}  // namespace vtq::dao
