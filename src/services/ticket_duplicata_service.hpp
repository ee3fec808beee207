#pragma once
// Duplicates of reprinted tickets: the find by DUP_PIECE_INTERNAL, whose every failure is one
// error of its own.
#include <expected>
#include <string_view>

#include "datas/db/db_err.hpp"
#include "datas/db/sqlite.hpp"
#include "dtos/vtq_tick_item_duplicata_dto.hpp"

namespace vtq::services {

inline constexpr const char* kDuplicataNotFound = "Duplicata not found";

// The duplicate with the greatest MD_DATE_CREATION among those of the piece. Any failure, a
// database error as well, is the custom error "Duplicata not found".
std::expected<dtos::VtqTickItemDuplicataDto, db::DbErr> find_ticket_duplicata(
    db::Connection& conn, std::string_view piece);

}  // namespace vtq::services
