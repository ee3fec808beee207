#include "services/cashdesk_datas_service.hpp"

#include <functional>
#include <utility>

#include "datas/dao/list_statement.hpp"
#include "datas/entity/answer_writer.hpp"
#include "services/db_job.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_reference_list(
    const db::DatabaseConnection& pool, const entity::TableDesc& table, const dao::ListRules& rules,
    dao::ListRequest request) {
    // Built here: the debug line and the request's faults come before any database work.
    dao::ListStatement statement = dao::reference_list_statement(table, rules, request);
    return run_job(pool, dao::write_list, std::move(statement),
                   std::cref(dao::list_shape_of(table)));
}

}  // namespace vtq::services
