#pragma once
// Whole tickets: a header with the lines and payments of its piece, read, listed, created from a
// header and saved whole; and the end-of-session routes (clean-up, Z closing).
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/db/db.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickentete.hpp"
#include "dtos/cashdesk_z_closing_dto.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_item_dto.hpp"

namespace vtq::services {

// The header that find picks for the piece, with the piece's lines and payments: three
// statements in a row on the caller's connection.
std::expected<dtos::VtqTickItemDto, db::DbErr> get_ticket_item(db::Connection& conn,
                                                               std::string_view piece);
// The same ticket as its answer's JSON text, written straight from the rows.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> write_ticket_item(
    const db::DatabaseConnection& pool, std::string piece);

// The header list of the request, each header read as a whole ticket, in the list's order: the
// answer's JSON text, written straight from the rows in a few statements however long the list.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> write_tickets(
    const db::DatabaseConnection& pool, dtos::QueryParams_TickEntete params);

// Inserts the header alone (a failure is a panic; a create sent again stores nothing more) and
// returns the stored record.
boost::asio::awaitable<entity::VtqTickEntete> create_ticket(const db::DatabaseConnection& pool,
                                                            dtos::VtqTickItemEnteteDto header);

// Writes ENTETE into the header of its piece, replaces the piece's lines and payments by the
// received ones that carry a piece, and writes the stored ticket as the answer's JSON text, all
// in one transaction: nothing changes when a step fails, the header found gone after its update
// included.
boost::asio::awaitable<std::expected<std::string, db::DbErr>> update_ticket(
    const db::DatabaseConnection& pool, dtos::VtqTickItemDto ticket);

// Empties the payment, line, header and duplicate tables, in that order, one statement each.
boost::asio::awaitable<std::expected<void, db::DbErr>> clean_datas(
    const db::DatabaseConnection& pool);

// Prints the acknowledgement line of a Z closing; touches no table.
void run_zclosing(const dtos::CashdeskZClosingDto& closing);

}  // namespace vtq::services
