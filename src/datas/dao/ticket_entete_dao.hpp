#pragma once
// Data access of the ticket header table VTQ_TICKENTETE. Each operation exists twice: on a
// connection, for a database job that strings several operations together (a transaction, a
// whole ticket), and as a coroutine on the router state that runs it as one job of its own.
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickentete.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_item_entete_dto.hpp"

namespace vtq::dao {

using HeaderList = std::vector<dtos::VtqTickItemEnteteDto>;

// The list statement of a request: its filters, its order, the debug print when DEBUG is set,
// then its page. Panics on the request faults of ListStatement.
ListStatement ticket_entete_list_statement(const dtos::QueryParams_TickEntete& params);
// The "Ticket with DO_PIECE_INTERNAL {} not found" custom error.
db::DbErr ticket_not_found(std::string_view piece);

std::expected<HeaderList, db::DbErr> list_ticket_entetes(db::Connection& conn,
                                                         const ListStatement& statement);
// The header with the greatest MD_DATE_CREATION among those of the piece.
// The header of that row ID, as answered; not found is an error.
std::expected<dtos::VtqTickItemEnteteDto, db::DbErr> find_ticket_entete_by_id(db::Connection& conn,
                                                                              std::int32_t id);
std::expected<dtos::VtqTickItemEnteteDto, db::DbErr> find_ticket_entete_by_piece(
    db::Connection& conn, std::string_view piece);
// Inserts the 88 columns but ID (defaults for the required ones) and reads the row back.
std::expected<entity::VtqTickEntete, db::DbErr> insert_ticket_entete(
    db::Connection& conn, dtos::VtqTickItemEnteteDto header);
// Rewrites 87 columns (not ID, not DO_PIECE_INTERNAL) of one header of the record's piece.
std::expected<entity::VtqTickEntete, db::DbErr> update_ticket_entete(
    db::Connection& conn, dtos::VtqTickItemEnteteDto header);
std::expected<void, db::DbErr> delete_ticket_entetes_by_piece_and_dogid(db::Connection& conn,
                                                                        std::string_view piece,
                                                                        std::string_view dogid);
std::expected<void, db::DbErr> delete_all_ticket_entetes(db::Connection& conn);

// The same as jobs of their own.
boost::asio::awaitable<std::expected<HeaderList, db::DbErr>> list_ticket_entetes(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params);
// The list answer itself: the rows written straight into the JSON array of header records, keys
// in ascending byte order, as the records answered through their JSON values.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> write_ticket_entetes(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params);
boost::asio::awaitable<std::expected<dtos::VtqTickItemEnteteDto, db::DbErr>>
find_ticket_entete_by_piece(const db::DatabaseConnection& pool, std::string piece);
// A failed insert or read-back is a panic: the request ends with the 500 answer.
boost::asio::awaitable<entity::VtqTickEntete> create_ticket_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);
boost::asio::awaitable<std::expected<entity::VtqTickEntete, db::DbErr>> update_ticket_entete(
    const db::DatabaseConnection& pool, dtos::VtqTickItemEnteteDto header);
boost::asio::awaitable<std::expected<void, db::DbErr>> delete_ticket_entetes_by_piece_and_dogid(
    const db::DatabaseConnection& pool, std::string piece, std::string dogid);
boost::asio::awaitable<std::expected<void, db::DbErr>> delete_all_ticket_entetes(
    const db::DatabaseConnection& pool);

}  // namespace vtq::dao
