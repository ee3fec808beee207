#pragma once
// The reference lists (and the trace journal): the request handed to the one list data access
// with the route's table and rules, its answer handed back unchanged.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "datas/dao/reference_list_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

// The JSON array of the matching rows, or the database error.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_reference_list(
    const db::DatabaseConnection& pool, const entity::TableDesc& table, const dao::ListRules& rules,
    dao::ListRequest request);

}  // namespace vtq::services
