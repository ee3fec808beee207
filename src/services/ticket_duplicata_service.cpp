#include "services/ticket_duplicata_service.hpp"

#include <utility>

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::DuplicataList, db::DbErr>> get_ticket_duplicatas(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickDuplicata params) {
    co_return co_await dao::list_ticket_duplicatas(pool, std::move(params));
}

boost::asio::awaitable<std::expected<dtos::VtqTickItemDuplicataDto, db::DbErr>>
find_ticket_duplicata(const db::DatabaseConnection& pool, std::string piece) {
    dtos::QueryParams_TickDuplicata params;
    params.DUP_PIECE_INTERNAL = dtos::FilterDto{std::move(piece), dtos::FilterOperator::eq};
    auto list = co_await dao::list_ticket_duplicatas(pool, std::move(params));
    if (!list || list->empty()) co_return std::unexpected(db::DbErr::custom(kDuplicataNotFound));
    co_return std::move(list->front());
}

boost::asio::awaitable<entity::VtqTickDuplicata> create_ticket_duplicata(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDuplicataDto duplicata) {
    co_return co_await dao::create_ticket_duplicata(pool, std::move(duplicata));
}

boost::asio::awaitable<std::expected<entity::VtqTickDuplicata, db::DbErr>> update_ticket_duplicata(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDuplicataDto duplicata) {
    co_return co_await dao::update_ticket_duplicata(pool, std::move(duplicata));
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_duplicatas_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickDuplicata params) {
    co_return co_await dao::write_ticket_duplicatas(pool, std::move(params));
}

}  // namespace vtq::services
