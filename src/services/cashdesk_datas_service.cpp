#include "services/cashdesk_datas_service.hpp"

#include <utility>

namespace vtq::services {

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_reference_list(
    const db::DatabaseConnection& pool, const entity::TableDesc& table, const dao::ListRules& rules,
    dao::ListRequest request) {
    co_return co_await dao::list_items(pool, table, rules, std::move(request));
}

}  // namespace vtq::services
