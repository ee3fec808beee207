/*
 * Finds the duplicate of a piece by an equality filter on the caller's connection, without making
 * a job.
 */
#include "services/ticket_duplicata_service.hpp"

#include <string>
#include <utility>

#include "datas/dao/ticket_duplicata_dao.hpp"

namespace vtq::services {

std::expected<dtos::VtqTickItemDuplicataDto, db::DbErr> find_ticket_duplicata(
    db::Connection& conn, std::string_view piece) {
    dtos::QueryParams_TickDuplicata params;
    params.DUP_PIECE_INTERNAL = dtos::FilterDto{std::string(piece), dtos::FilterOperator::eq};
    auto list = dao::list_ticket_duplicatas(conn, dao::ticket_duplicata_list_statement(params));
    // The error test comes first, since a failed list has no rows to look at; the database error's
    // own text is dropped.
    if (!list || list->empty()) return std::unexpected(db::DbErr::custom(kDuplicataNotFound));
    return std::move(list->front());
}

}  // namespace vtq::services
