/*
 * Lists ticket lines and inserts new ones in a batch, through data access that takes the pool
 * directly. The insert first shapes the received lines into rows, in the order received, and hands
 * them over in one call.
 */
#include "services/ticket_ligne_service.hpp"

#include <utility>

#include "datas/entity/ticket_ligne_change_set.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::LineList, db::DbErr>> get_ticket_lignes(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickLigne params) {
    co_return co_await dao::list_ticket_lignes(pool, std::move(params));
}

boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_ticket_lignes(
    const db::DatabaseConnection& pool, std::vector<dtos::VtqTickItemLigneDto> lines) {
    dao::LineRows rows;
    rows.reserve(lines.size());
    for (auto& line : lines) {
        // Cleared before the line is moved into its row: lines received with IDs 5, 5 and 9 become
        // three rows with no ID, so received numbers cannot collide.
        line.ID.reset();
        rows.push_back(entity::ticket_ligne_change_set(std::move(line)));
    }
    co_return co_await dao::insert_new_ticket_lignes(pool, std::move(rows));
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_lignes_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickLigne params) {
    co_return co_await dao::write_ticket_lignes(pool, std::move(params));
}

}  // namespace vtq::services
