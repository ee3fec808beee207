/*
 * Builds and runs the statements on the ticket payment table: sorted reads, batch inserts, the
 * replacement of one piece's payments, a full delete and the update of a single payment. Both the
 * batch create and the replacement end in insert_ticket_reglements. The update is the longest
 * path: it picks a stored row, writes the record over it by that row's ID, then reads it back, and
 * each step depends on the one before.
 */
#include "datas/dao/ticket_reglement_dao.hpp"

#include <array>
#include <span>
#include <utility>

#include "datas/dao/statement_run.hpp"
#include "datas/dao/ticket_entete_dao.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "datas/entity/ticket_reglement_change_set.hpp"

namespace vtq::dao {

namespace {

using entity::VtqTickReglementTable;
using Col = entity::VtqTickReglementColumn;

constexpr std::string_view name(Col c) { return entity::vtq_tickreglement_column_name(c); }

// Pairs each accepted SORT_COLUMN text with its column; without a requested sort the list
// statement falls back to MD_DATE_CREATION.
constexpr std::array kSortChoices{
    SortChoice{"do_piece_internal", name(Col::DO_PIECE_INTERNAL)},
    SortChoice{"md_caisse_session", name(Col::MD_CAISSE_SESSION)},
};

std::string table_quoted() { return "\"" + std::string(VtqTickReglementTable::kName) + "\""; }
// Qualified with the table, as "VTQ_TICKREGLEMENT"."PK_ID".
std::string column_quoted(Col c) { return table_quoted() + ".\"" + std::string(name(c)) + "\""; }

auto read_model = [](const db::Row& row) {
    return entity::vtq_tickreglement_model_from_row(row, "");
};

}  // namespace

ListStatement ticket_reglement_list_statement(const dtos::QueryParams_TickReglement& p) {
    ListStatement s(entity::select_all_sql<VtqTickReglementTable>(), VtqTickReglementTable::kName);
    if (p.DO_PIECE_INTERNAL) s.where_equal(name(Col::DO_PIECE_INTERNAL), *p.DO_PIECE_INTERNAL);
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    // Answers of whole tickets rely on this default order, and write_ticket_items spells it out
    // again in its own SQL, so a change here must be made there too.
    s.order_by(p.SORT_COLUMN, p.SORT_DIRECTION, kSortChoices, name(Col::MD_DATE_CREATION));
    return s;
}

std::expected<PaymentList, db::DbErr> list_ticket_reglements(db::Connection& conn,
                                                             const ListStatement& statement) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return db::read_rows(
        *stmt, [](const db::Row& row) { return dtos::vtq_tickreglement_dto_from_row(row, ""); });
}

std::expected<std::uint64_t, db::DbErr> insert_ticket_reglements(db::Connection& conn,
                                                                 PaymentRows rows) {
    // Returns before the INSERT is built, as VALUES needs at least one row.
    if (rows.empty()) return 0;
    return execute_rows(conn, *entity::row_insert<VtqTickReglementTable>(
                                  std::span<entity::VtqTickReglementChangeSet>(rows)));
}

std::expected<std::uint64_t, db::DbErr> insert_new_ticket_reglements(db::Connection& conn,
                                                                     PaymentRows rows) {
    auto fresh = without_stored_rows<VtqTickReglementTable>(conn, std::move(rows));
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // When every payment is already stored this passes an empty list and the result is 0.
    return insert_ticket_reglements(conn, std::move(*fresh));
}

std::expected<entity::VtqTickReglement, db::DbErr> update_ticket_reglement_by_piece(
    db::Connection& conn, dtos::VtqTickItemReglementDto payment) {
    // Copied now because payment is moved from further down, while the piece is needed for the
    // lookup and the error.
    const std::string piece = payment.DO_PIECE_INTERNAL.value_or("");
    // Every payment of a ticket carries its piece: the record's own PK_ID, then its ID, tell
    // which of them it is.
    static const std::string lookup = entity::select_all_sql<VtqTickReglementTable>() + " WHERE " +
                                      column_quoted(Col::DO_PIECE_INTERNAL) +
                                      " = ?1 ORDER BY CASE WHEN " + column_quoted(Col::PK_ID) +
                                      " = ?2 THEN 0 WHEN " + column_quoted(Col::ID) +
                                      " = ?3 THEN 1 ELSE 2 END LIMIT 1";
    // The CASE ranks the piece's payments and LIMIT 1 takes the lowest rank. With stored rows ID 7
    // / PK_ID a and ID 8 / PK_ID b, a record holding PK_ID b and ID 7 picks row 8 (rank 0); one
    // holding PK_ID z and ID 7 picks row 7 (rank 1).
    auto stmt = conn.prepare_cached(lookup, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, std::string_view(piece));
    stmt->bind(2, payment.PK_ID);
    // SQLite reads a parameter without a binding as NULL, and a comparison with NULL is not true,
    // so the ID rank then matches no row.
    if (payment.ID) stmt->bind(3, static_cast<int>(*payment.ID));
    auto found = db::read_first_row(*stmt, read_model);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(ticket_not_found(piece));

    // The stored row's ID drives the update and the read back, since the record may carry another
    // ID or none.
    const std::int32_t id = (*found)->ID;
    auto kept_piece = std::move((*found)->DO_PIECE_INTERNAL);
    // Taken before the move below, to tell an absent flag from a false one.
    const std::optional<bool> devise_enable = payment.N_DEVISE_ENABLE;
    auto cs = entity::ticket_reglement_change_set(std::move(payment));
    // Overrides what the record brought: the row found keeps its ID and piece, and neither is
    // written as a changed column. This has to follow the building of the change set.
    cs.ID = entity::Tracked<std::int32_t>::unchanged(id);
    cs.DO_PIECE_INTERNAL = entity::Tracked<std::optional<std::string>>::unchanged(kept_piece);
    // Unlike an insert, an update writes NULL for an absent flag.
    cs.N_DEVISE_ENABLE.set(devise_enable ? std::optional<std::int32_t>(*devise_enable ? 1 : 0)
                                         : std::nullopt);
    auto update = entity::update_statement<VtqTickReglementTable>(cs);
    if (!update) return std::unexpected(std::move(update.error()));
    auto done = execute(conn, **update);
    if (!done) return std::unexpected(std::move(done.error()));
    // Read straight after the update, because SQLite's count is that of the latest statement; 0
    // means the row found above is no longer there.
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_updated());
    // A second read returns the row as stored, and finds nothing if a trigger deleted it after the
    // update.
    auto row = read_by_key<VtqTickReglementTable>(conn, id, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

std::expected<void, db::DbErr> replace_ticket_reglements(db::Connection& conn,
                                                         std::string_view piece, PaymentRows rows) {
    return replace_piece_rows<VtqTickReglementTable>(
        conn, name(Col::DO_PIECE_INTERNAL), piece, std::move(rows),
        [](db::Connection& c, PaymentRows rest) {
            // The plain insert stores the rows it is given without looking for stored copies,
            // unlike insert_new_ticket_reglements.
            return insert_ticket_reglements(c, std::move(rest));
        });
}

std::expected<void, db::DbErr> delete_all_ticket_reglements(db::Connection& conn) {
    // No condition: the payments of every piece are removed.
    return execute(conn, {"DELETE FROM " + table_quoted(), {}});
}

}  // namespace vtq::dao
