#pragma once
// Ticket headers on their own: list, find by piece, create, update, and the header of a return
// ticket, which replaces the headers of the same piece and document.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

boost::asio::awaitable<std::expected<dao::HeaderList, db::DbErr>> get_ticket_entetes(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params);
// The list as its JSON answer, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> get_ticket_entetes_answer(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params);
boost::asio::awaitable<std::expected<dtos::VtqTickItemEnteteDto, db::DbErr>> find_ticket_entete(
    const db::DatabaseConnection& pool, std::string piece);
// A failed insert is a panic.
boost::asio::awaitable<entity::VtqTickEntete> create_ticket_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);
boost::asio::awaitable<std::expected<entity::VtqTickEntete, db::DbErr>> update_ticket_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);
// DO_PIECE_INTERNAL and MD_DOGID are required (a panic otherwise). The headers of that piece and
// document are deleted and the received one inserted in one transaction: a failed delete is the
// error returned, a failed insert a panic, and either leaves the table as it was.
boost::asio::awaitable<std::expected<entity::VtqTickEntete, db::DbErr>> create_ticket_retour_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);

}  // namespace vtq::services
