/*
 * Lists, inserts, updates, finds and deletes the rows of VtqTickCurrentPieceTable. An insert or
 * update puts the received piece into a change set, builds the statement from it, executes it and
 * reads the row back by key, so the caller gets what the database holds rather than what was sent.
 * Listing takes two steps: tick_current_piece_list_statement builds the statement from the query
 * parameters, and list_tick_current_pieces runs it. Database failures and missing rows both come
 * back as DbErr.
 */
#include "datas/dao/ticket_current_piece_dao.hpp"

#include <string>
#include <utility>

#include "datas/dao/statement_run.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

using entity::VtqTickCurrentPieceTable;
using Col = entity::VtqTickCurrentPieceColumn;
using Text = entity::Tracked<std::optional<std::string>>;

constexpr std::string_view name(Col c) { return entity::vtq_tickcurrentpiece_column_name(c); }

std::string table_quoted() { return "\"" + std::string(VtqTickCurrentPieceTable::kName) + "\""; }

auto read_model = [](const db::Row& row) {
    return entity::vtq_tickcurrentpiece_model_from_row(row, "");
};

// The result has two layers: the outer one is a failed query, the inner one a row that is not
// there. Both become errors here, since the callers have just written the row and expect to find
// it.
std::expected<entity::VtqTickCurrentPiece, db::DbErr> read_back(db::Connection& conn,
                                                                std::int32_t id) {
    auto row = read_by_key<VtqTickCurrentPieceTable>(conn, id, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

// The received piece into the change set by the columns' write rules: a new piece takes every
// column, an update keeps the stored PK_ID (its rule applies on insert only).
void assign_wire(entity::VtqTickCurrentPieceChangeSet& cs, dtos::VtqTickCurrentPieceItemDto wire) {
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"
}
void assign_update(entity::VtqTickCurrentPieceChangeSet& cs,
                   dtos::VtqTickCurrentPieceItemDto wire) {
// The same .def as in assign_wire, expanded with the update rule instead; the two bodies differ
// only in COL.
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickcurrentpiece.def"
#define COL VTQ_UPDATE_FROM_WIRE
#include "datas/entity/expand.hpp"
}

}  // namespace

ListStatement tick_current_piece_list_statement(const dtos::QueryParams_TickCurrentPiece& p) {
    ListStatement s(entity::select_all_sql<VtqTickCurrentPieceTable>(),
                    VtqTickCurrentPieceTable::kName);
    // The test is for presence, so an empty or zero value that was sent still filters, while a
    // field not sent adds no condition.
    if (p.MD_SITEGID) s.where_equal(name(Col::MD_SITEGID), *p.MD_SITEGID);
    if (p.MD_CAISSE) s.where_equal(name(Col::MD_CAISSE), *p.MD_CAISSE);
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    // Always by ID: SORT_COLUMN only asks for a direction.
    s.order_by(p.SORT_COLUMN, p.SORT_DIRECTION, {}, name(Col::ID));
    // Printed before the page is worked out, so the line still appears for a request whose paging
    // is then refused.
    if (p.DEBUG.value_or(false)) s.print_debug();
    // When page_of gives no page, no limit is added and the whole list is returned.
    if (auto page = ListStatement::page_of(p.PAGINATED, p.PAGESIZE, p.PAGENUMBER)) s.limit(*page);
    return s;
}

std::expected<PieceList, db::DbErr> list_tick_current_pieces(db::Connection& conn,
                                                             const ListStatement& statement) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Rows are read straight into the DTO, without passing through the entity that the other reads
    // use.
    return db::read_rows(
        *stmt, [](const db::Row& row) { return dtos::vtq_tickcurrentpiece_dto_from_row(row, ""); });
}

std::expected<entity::VtqTickCurrentPiece, db::DbErr> insert_tick_current_piece(
    db::Connection& conn, const dtos::VtqTickCurrentPieceItemDto& piece) {
    entity::VtqTickCurrentPieceChangeSet cs;
    assign_wire(cs, piece);
    auto statement = entity::insert_statement<VtqTickCurrentPieceTable>(cs);
    auto done = execute(conn, *statement);
    if (!done) return std::unexpected(std::move(done.error()));
    // Reads the connection's record of its latest insert, so no other statement may run between
    // execute and this call.
    auto key = inserted_key(conn);
    if (!key) return std::unexpected(std::move(key.error()));
    return read_back(conn, *key);
}

std::expected<entity::VtqTickCurrentPiece, db::DbErr> update_tick_current_piece(
    db::Connection& conn, const dtos::VtqTickCurrentPieceItemDto& piece) {
    const std::string key = piece.PK_ID.value_or("");
    // Built on the first call and kept, as the text depends only on the table's fixed names. LIMIT
    // 1 means that a single row is updated even if several share the PK_ID.
    static const std::string lookup = entity::select_all_sql<VtqTickCurrentPieceTable>() +
                                      " WHERE " + table_quoted() + ".\"" +
                                      std::string(name(Col::PK_ID)) + "\" = ? LIMIT 1";
    auto stmt = conn.prepare_cached(lookup, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, std::string_view(key));
    auto found = db::read_first_row(*stmt, read_model);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found)
        return std::unexpected(db::DbErr::custom("Ticket with PK_ID " + key + " not found"));

    // Taken before the next line moves the row away; the read-back at the end needs it.
    const std::int32_t id = (*found)->ID;
    auto cs = entity::vtq_tickcurrentpiece_into_change_set(std::move(**found));
    // The change set starts from the stored row and the received piece is laid over it, so this
    // must come after the conversion and before the statement is built.
    assign_update(cs, piece);
    auto update = entity::update_statement<VtqTickCurrentPieceTable>(cs);
    if (!update) return std::unexpected(std::move(update.error()));
    auto done = execute(conn, **update);
    if (!done) return std::unexpected(std::move(done.error()));
    // An UPDATE that matches no row is no error to SQLite, so the count of changed rows is what
    // reveals it. It has to be read before another write on this connection.
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_updated());
    return read_back(conn, id);
}

std::expected<dtos::VtqTickCurrentPieceItemDto, db::DbErr> find_tick_current_piece(
    db::Connection& conn, std::int32_t id) {
    auto row = read_by_key<VtqTickCurrentPieceTable>(conn, id, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::custom("Ticket not found"));
    entity::VtqTickCurrentPiece& r = **row;
    // The values go in by position, so their order must follow the DTO's own. Moving out of r is
    // fine because row is local and not read again.
    return dtos::VtqTickCurrentPieceItemDto{id,
                                            std::move(r.PK_ID),
                                            std::move(r.MD_SITEGID),
                                            std::move(r.MD_SITE),
                                            std::move(r.MD_CAISSE),
                                            std::move(r.MD_CAISSE_SESSION),
                                            std::move(r.DC_PIECE)};
}

std::expected<void, db::DbErr> delete_tick_current_pieces(
    db::Connection& conn, const dtos::QueryParams_TickCurrentPiece& p) {
    // ListStatement serves here for its conditions alone: no order or page is added to the DELETE.
    // Each field sent narrows it, and with neither sent there is no condition and every row is
    // deleted.
    ListStatement s("DELETE FROM " + table_quoted(), VtqTickCurrentPieceTable::kName);
    if (p.MD_CAISSE) s.where_equal(name(Col::MD_CAISSE), *p.MD_CAISSE);
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    auto stmt = s.prepare(conn, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return stmt->run();
}

}  // namespace vtq::dao
