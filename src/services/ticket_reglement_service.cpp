/*
 * Lists, inserts and updates ticket payments, through data access that takes the pool directly. A
 * batch is shaped into rows before a single insert call, and the list comes either as records or
 * as finished JSON text.
 */
#include "services/ticket_reglement_service.hpp"

#include <utility>

#include "datas/entity/ticket_reglement_change_set.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PaymentList, db::DbErr>> get_ticket_reglements(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickReglement params) {
    co_return co_await dao::list_ticket_reglements(pool, std::move(params));
}

boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_ticket_reglements(
    const db::DatabaseConnection& pool, std::vector<dtos::VtqTickItemReglementDto> payments) {
    dao::PaymentRows rows;
    rows.reserve(payments.size());
    for (auto& payment : payments) {
        // Cleared before the move, so the row is built without the received ID; two payments sent
        // with the same ID still become two rows.
        payment.ID.reset();
        rows.push_back(entity::ticket_reglement_change_set(std::move(payment)));
    }
    co_return co_await dao::insert_new_ticket_reglements(pool, std::move(rows));
}

boost::asio::awaitable<std::expected<entity::VtqTickReglement, db::DbErr>> update_ticket_reglement(
    const db::DatabaseConnection& pool, dtos::VtqTickItemReglementDto payment) {
    // Unlike the batch insert, the payment is passed on with its ID as received; the row to change
    // is looked for by piece.
    co_return co_await dao::update_ticket_reglement_by_piece(pool, std::move(payment));
}

boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_reglements_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickReglement params) {
    co_return co_await dao::write_ticket_reglements(pool, std::move(params));
}

}  // namespace vtq::services
