#pragma once
// Ticket payments on their own: the sorted list, the batch insert and the update of one payment.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "datas/dao/ticket_reglement_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::PaymentList, db::DbErr>> get_ticket_reglements(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickReglement params);
// Every received ID dropped (the database numbers each payment), then one insert of the batch.
boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_ticket_reglements(
    const db::DatabaseConnection& pool, std::vector<dtos::VtqTickItemReglementDto> payments);
boost::asio::awaitable<std::expected<entity::VtqTickReglement, db::DbErr>> update_ticket_reglement(
    const db::DatabaseConnection& pool, dtos::VtqTickItemReglementDto payment);

// The list as its JSON answer, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_reglements_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickReglement params);

}  // namespace vtq::services
