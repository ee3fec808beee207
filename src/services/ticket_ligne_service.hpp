#pragma once
// Ticket lines on their own: the list by simple filters and the batch insert.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "datas/dao/ticket_ligne_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::LineList, db::DbErr>> get_ticket_lignes(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickLigne params);
// Every received ID dropped (the database numbers each line), then one insert of the batch.
boost::asio::awaitable<std::expected<std::uint64_t, db::DbErr>> create_ticket_lignes(
    const db::DatabaseConnection& pool, std::vector<dtos::VtqTickItemLigneDto> lines);

// The list as its JSON answer, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_lignes_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickLigne params);

}  // namespace vtq::services
