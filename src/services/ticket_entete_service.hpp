#pragma once
// The header of a return ticket, which replaces the headers of the same piece and document. (The
// header table's plain operations are the data access's, run by the routes as jobs of their own.)
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/db/db.hpp"

namespace vtq::services {

// DO_PIECE_INTERNAL and MD_DOGID are required (a panic otherwise). The headers of that piece and
// document are deleted and the received one inserted in one transaction: a failed delete is the
// error returned, a failed insert a panic, and either leaves the table as it was.
boost::asio::awaitable<std::expected<entity::VtqTickEntete, db::DbErr>> create_ticket_retour_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);

}  // namespace vtq::services
