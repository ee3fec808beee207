#pragma once
// Data access of the ticket payment table VTQ_TICKREGLEMENT: the sorted list, the insert of a
// batch in one statement, the update of one payment of a ticket, and the deletes, on the
// caller's connection.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "datas/entity/vtq_tickreglement.hpp"
#include "dtos/query_params_ticket.hpp"
#include "dtos/vtq_tick_item_reglement_dto.hpp"

namespace vtq::dao {

using PaymentList = std::vector<dtos::VtqTickItemReglementDto>;
using PaymentRows = std::vector<entity::VtqTickReglementChangeSet>;

// Filters and order of a request (SORT_COLUMN without SORT_DIRECTION panics); never paged.
ListStatement ticket_reglement_list_statement(const dtos::QueryParams_TickReglement& params);

std::expected<PaymentList, db::DbErr> list_ticket_reglements(db::Connection& conn,
                                                             const ListStatement& statement);
// ONE statement for the whole list (963 rows of 34 columns at most); the rows inserted.
std::expected<std::uint64_t, db::DbErr> insert_ticket_reglements(db::Connection& conn,
                                                                 PaymentRows rows);
// The batch create: the rows already stored as the same record are left out (a create repeated,
// its answer lost, stores nothing more); the others as insert_ticket_reglements stores them.
std::expected<std::uint64_t, db::DbErr> insert_new_ticket_reglements(db::Connection& conn,
                                                                     PaymentRows rows);
// Among the payments of the record's DO_PIECE_INTERNAL (the empty text when absent), the one
// with the record's PK_ID, else the one with its ID, else any of them, gets the record's values
// in every column but ID and DO_PIECE_INTERNAL (N_DEVISE_ENABLE NULL when absent). The row read
// back after the update.
std::expected<entity::VtqTickReglement, db::DbErr> update_ticket_reglement_by_piece(
    db::Connection& conn, dtos::VtqTickItemReglementDto payment);
// The piece's payments made `rows`, as replace_ticket_lignes makes its lines.
std::expected<void, db::DbErr> replace_ticket_reglements(db::Connection& conn,
                                                         std::string_view piece, PaymentRows rows);
std::expected<void, db::DbErr> delete_all_ticket_reglements(db::Connection& conn);

}  // namespace vtq::dao
