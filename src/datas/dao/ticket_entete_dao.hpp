#pragma once
// Data access of the ticket header table VTQ_TICKENTETE, on the caller's connection: a service
// runs each operation as a job of its own or strings several into one (a transaction, a whole
// ticket).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datas/dao/list_statement.hpp"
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
// The stored header that is the same record as `header` (every column the insert writes holds
// what it would write: a create sent again), read back; nullopt when there is none.
std::expected<std::optional<entity::VtqTickEntete>, db::DbErr> find_same_ticket_entete(
    db::Connection& conn, const dtos::VtqTickItemEnteteDto& header);
// Inserts the 88 columns but ID (defaults for the required ones) and reads the row back.
std::expected<entity::VtqTickEntete, db::DbErr> insert_ticket_entete(
    db::Connection& conn, dtos::VtqTickItemEnteteDto header);
// The create: the header already stored as the same record, or else inserted.
std::expected<entity::VtqTickEntete, db::DbErr> insert_new_ticket_entete(
    db::Connection& conn, dtos::VtqTickItemEnteteDto header);
// The member of DO_MOREPARAMS_JSON in which the page numbers the saves of a ticket (1, 2, ...).
inline constexpr std::string_view kSaveNumberMember = "SAUVEGARDE";
// The highest save number: the last integer the page's numbers (doubles) count exactly, 2^53 - 1.
inline constexpr std::int64_t kMaxSaveNumber = (std::int64_t{1} << 53) - 1;
// The save number a header's DO_MOREPARAMS_JSON carries: nullopt when it is absent or not JSON,
// or the member absent or no whole number from 1 to kMaxSaveNumber.
std::optional<std::int64_t> header_save_number(const std::optional<std::string>& more_params);
// Rewrites 87 columns (not ID, not DO_PIECE_INTERNAL) of the first header (by ID) of the
// record's piece; its ID. A record whose save number is below the stored row's (none counting
// as 0) is refused with a stale error and nothing written; a stored row without one takes any.
std::expected<std::int32_t, db::DbErr> write_ticket_entete(db::Connection& conn,
                                                           dtos::VtqTickItemEnteteDto header);
// The same, and the row read back.
std::expected<entity::VtqTickEntete, db::DbErr> update_ticket_entete(
    db::Connection& conn, dtos::VtqTickItemEnteteDto header);
std::expected<void, db::DbErr> delete_ticket_entetes_by_piece_and_dogid(db::Connection& conn,
                                                                        std::string_view piece,
                                                                        std::string_view dogid);
std::expected<void, db::DbErr> delete_all_ticket_entetes(db::Connection& conn);

}  // namespace vtq::dao
