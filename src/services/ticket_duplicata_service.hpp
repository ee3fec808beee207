#pragma once
// Duplicates of reprinted tickets: list, find by DUP_PIECE_INTERNAL, create, update.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "datas/dao/ticket_duplicata_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

inline constexpr const char* kDuplicataNotFound = "Duplicata not found";

boost::asio::awaitable<std::expected<dao::DuplicataList, db::DbErr>> get_ticket_duplicatas(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickDuplicata params);
// The duplicate with the greatest MD_DATE_CREATION among those of the piece. Any failure, a
// database error as well, is the custom error "Duplicata not found".
boost::asio::awaitable<std::expected<dtos::VtqTickItemDuplicataDto, db::DbErr>>
find_ticket_duplicata(const db::DatabaseConnection& pool, std::string piece);
// A failed insert is a panic.
boost::asio::awaitable<entity::VtqTickDuplicata> create_ticket_duplicata(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDuplicataDto duplicata);
boost::asio::awaitable<std::expected<entity::VtqTickDuplicata, db::DbErr>> update_ticket_duplicata(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDuplicataDto duplicata);

// The list as its JSON answer, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_duplicatas_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickDuplicata params);

}  // namespace vtq::services
