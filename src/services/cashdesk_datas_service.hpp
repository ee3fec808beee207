#pragma once
// The reference lists (and the trace journal): the statement the one list engine builds for the
// route's table, rules and request, run as one job whose rows are written straight into the
// answer.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "datas/dao/reference_list_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

// The JSON array of the matching rows, or the database error. Panics on the request faults of
// the statement (see dao::reference_list_statement) before the database is asked.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_reference_list(
    const db::DatabaseConnection& pool, const entity::TableDesc& table, const dao::ListRules& rules,
    dao::ListRequest request);

}  // namespace vtq::services
