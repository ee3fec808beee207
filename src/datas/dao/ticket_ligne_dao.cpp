/*
 * Builds and runs the statements on the ticket line table: filtered reads, batch inserts, the
 * replacement of one piece's lines and a full delete. The list statement serves both the list here
 * and the answer of a single ticket. The batch create and the replacement both end in
 * insert_ticket_lignes, and a failing step hands its database error to the caller.
 */
#include "datas/dao/ticket_ligne_dao.hpp"

#include <span>
#include <utility>

#include "datas/dao/list_statement.hpp"
#include "datas/dao/statement_run.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"

namespace vtq::dao {

namespace {

using entity::VtqTickLigneTable;
using Col = entity::VtqTickLigneColumn;

constexpr std::string_view name(Col c) { return entity::vtq_tickligne_column_name(c); }

std::string delete_all_sql() {
    return "DELETE FROM \"" + std::string(VtqTickLigneTable::kName) + "\"";
}

}  // namespace

ListStatement ticket_ligne_list_statement(const dtos::QueryParams_TickLigne& p) {
    ListStatement s(entity::select_all_sql<VtqTickLigneTable>(), VtqTickLigneTable::kName);
    // An absent filter adds no condition, so a request without filters selects the whole table.
    if (p.DO_PIECE_INTERNAL) s.where_equal(name(Col::DO_PIECE_INTERNAL), *p.DO_PIECE_INTERNAL);
    if (p.AR_REF) s.where_equal(name(Col::AR_REF), *p.AR_REF);
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    if (p.DE_NO) s.where_equal(name(Col::DE_NO), std::int64_t{*p.DE_NO});
    return s;
}

std::expected<LineList, db::DbErr> list_ticket_lignes(db::Connection& conn,
                                                      const dtos::QueryParams_TickLigne& p) {
    const ListStatement s = ticket_ligne_list_statement(p);
    auto stmt = s.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return db::read_rows(
        *stmt, [](const db::Row& row) { return dtos::vtq_tickligne_dto_from_row(row, ""); });
}

std::expected<std::uint64_t, db::DbErr> insert_ticket_lignes(db::Connection& conn, LineRows rows) {
    // A VALUES list needs at least one row; insert_new_ticket_lignes arrives here with none when
    // every row was already stored.
    if (rows.empty()) return 0;
    return execute_rows(conn, *entity::row_insert<VtqTickLigneTable>(
                                  std::span<entity::VtqTickLigneChangeSet>(rows)));
}

std::expected<std::uint64_t, db::DbErr> insert_new_ticket_lignes(db::Connection& conn,
                                                                 LineRows rows) {
    auto fresh = without_stored_rows<VtqTickLigneTable>(conn, std::move(rows));
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // The count covers only the rows added now: three rows of which two are already stored give 1.
    return insert_ticket_lignes(conn, std::move(*fresh));
}

std::expected<void, db::DbErr> replace_ticket_lignes(db::Connection& conn, std::string_view piece,
                                                     LineRows rows) {
    // With A, B, C stored and A, B, D given, A and B stay, C goes and only D reaches the insert.
    return replace_piece_rows<VtqTickLigneTable>(
        conn, name(Col::DO_PIECE_INTERNAL), piece, std::move(rows),
        [](db::Connection& c, LineRows rest) { return insert_ticket_lignes(c, std::move(rest)); });
}

std::expected<void, db::DbErr> delete_all_ticket_lignes(db::Connection& conn) {
    return execute(conn, {delete_all_sql(), {}});
}

}  // namespace vtq::dao
