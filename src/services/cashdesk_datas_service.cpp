#include "services/cashdesk_datas_service.hpp"

#include <utility>

#include "datas/dao/list_statement.hpp"
#include "datas/entity/answer_writer.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_reference_list(
    const db::DatabaseConnection& pool, const entity::TableDesc& table, const dao::ListRules& rules,
    dao::ListRequest request) {
    // Built here: the debug line and the request's faults come before any database work.
    const dao::ListStatement statement = dao::reference_list_statement(table, rules, request);
    const entity::AnswerShape* shape = &dao::list_shape_of(table);
    auto job = [&statement, shape](db::Connection& c) {
        return dao::write_list(c, statement, *shape);
    };
    co_return co_await pool->run(std::move(job));
}

}  // namespace vtq::services
