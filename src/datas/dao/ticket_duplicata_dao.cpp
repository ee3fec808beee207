/*
 * Reads and writes the rows of VTQ_TICKDUPLICATA with SQL built from the entity table's
 * description. A read turns request filters into a ListStatement and its rows into wire records;
 * finding one duplicate is that same list with a single filter. A write turns the wire record into
 * a change set, runs the statement built from it, then reads the row again by its key, so the
 * caller gets what the database holds and not what was sent. Database errors pass up as they are,
 * except in the find.
 */
#include "datas/dao/ticket_duplicata_dao.hpp"

#include <array>
#include <string>
#include <utility>

#include "datas/dao/statement_run.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

using entity::VtqTickDuplicataTable;
using Col = entity::VtqTickDuplicataColumn;
using dtos::VtqTickItemDuplicataDto;

constexpr std::string_view name(Col c) { return entity::vtq_tickduplicata_column_name(c); }

// Pairs the sort word of a request with the column it orders by. A column that should become
// sortable needs its entry here.
constexpr std::array kSortChoices{
    SortChoice{"dup_piece_internal", name(Col::DUP_PIECE_INTERNAL)},
    SortChoice{"md_caisse_session", name(Col::MD_CAISSE_SESSION)},
};

std::string table_quoted() { return "\"" + std::string(VtqTickDuplicataTable::kName) + "\""; }

// Shared by the read by key and the lookup of the update, so both yield the full entity; the list
// reads wire records instead.
auto read_model = [](const db::Row& row) {
    return entity::vtq_tickduplicata_model_from_row(row, "");
};

std::expected<entity::VtqTickDuplicata, db::DbErr> read_back(db::Connection& conn,
                                                             std::int32_t id) {
    // Two levels to check: the outer one is a database error, the inner one is empty when no row
    // has the key. Only after both may the row be moved out.
    auto row = read_by_key<VtqTickDuplicataTable>(conn, id, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

// Every wire column of the record into the change set by its write rule (ZSYNCUP_FLAG 0 when
// absent, the others NULL).
void assign_wire(entity::VtqTickDuplicataChangeSet& cs, VtqTickItemDuplicataDto&& wire) {
// The table's column list is expanded with COL as one assignment per column. The expansion reaches
// the parameters by the names cs and wire, so renaming either one breaks it.
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickduplicata.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"
}

std::expected<entity::VtqTickDuplicata, db::DbErr> insert_change_set(
    db::Connection& conn, entity::VtqTickDuplicataChangeSet& cs) {
    auto statement = entity::insert_statement<VtqTickDuplicataTable>(cs);
    auto done = execute(conn, *statement);
    if (!done) return std::unexpected(std::move(done.error()));
    // Asked for straight after the insert, before another statement runs on this connection,
    // because the read back depends on it being the key of this row.
    auto key = inserted_key(conn);
    if (!key) return std::unexpected(std::move(key.error()));
    return read_back(conn, *key);
}

}  // namespace

ListStatement ticket_duplicata_list_statement(const dtos::QueryParams_TickDuplicata& p) {
    ListStatement s(entity::select_all_sql<VtqTickDuplicataTable>(), VtqTickDuplicataTable::kName);
    if (p.DUP_PIECE_INTERNAL) {
        // Any operator other than eq is taken as "not equal".
        if (p.DUP_PIECE_INTERNAL->op == dtos::FilterOperator::eq) {
            s.where_equal(name(Col::DUP_PIECE_INTERNAL), p.DUP_PIECE_INTERNAL->value);
        } else {
            s.where_not_equal(name(Col::DUP_PIECE_INTERNAL), p.DUP_PIECE_INTERNAL->value);
        }
    }
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    if (p.MD_SITEGID) s.where_equal(name(Col::MD_SITEGID), *p.MD_SITEGID);
    if (p.MD_CAISSE) s.where_equal(name(Col::MD_CAISSE), *p.MD_CAISSE);
    if (p.MD_CAISSIERGID) s.where_equal(name(Col::MD_CAISSIERGID), *p.MD_CAISSIERGID);
    // The braces widen the flag to the 64-bit integer that SqlValue takes and would refuse to
    // compile a narrowing.
    if (p.ZSYNCUP_FLAG) s.where_equal(name(Col::ZSYNCUP_FLAG), std::int64_t{*p.ZSYNCUP_FLAG});
    if (p.ZSYNCUP_STATUS) {
        std::vector<SqlValue> in(p.ZSYNCUP_STATUS->begin(), p.ZSYNCUP_STATUS->end());
        s.where_in(name(Col::ZSYNCUP_STATUS), std::move(in));
    }
    if (p.ZSYNCUP_FEEDID) s.where_equal(name(Col::ZSYNCUP_FEEDID), *p.ZSYNCUP_FEEDID);
    // ZSYNCAGENTUP_FLAG names no column of this table: read with the request, never a filter.
    s.order_by(p.SORT_COLUMN, p.SORT_DIRECTION, kSortChoices, name(Col::MD_DATE_CREATION));
    // The print precedes the page, so what it shows has no limit in it.
    if (p.DEBUG.value_or(false)) s.print_debug();
    if (auto page = ListStatement::page_of(p.PAGINATED, p.PAGESIZE, p.PAGENUMBER)) s.limit(*page);
    return s;
}

std::expected<DuplicataList, db::DbErr> list_ticket_duplicatas(db::Connection& conn,
                                                               const ListStatement& statement) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return db::read_rows(
        *stmt, [](const db::Row& row) { return dtos::vtq_tickduplicata_dto_from_row(row, ""); });
}

std::expected<VtqTickItemDuplicataDto, db::DbErr> find_ticket_duplicata(db::Connection& conn,
                                                                        std::string_view piece) {
    // No sort is set, so the list falls back to its MD_DATE_CREATION order, and the first row is
    // the answer. Changing that default changes which duplicate is found.
    dtos::QueryParams_TickDuplicata params;
    params.DUP_PIECE_INTERNAL = dtos::FilterDto{std::string(piece), dtos::FilterOperator::eq};
    auto list = list_ticket_duplicatas(conn, ticket_duplicata_list_statement(params));
    // The failed list is tested first, since empty() may only be called on a list that exists.
    if (!list || list->empty()) return std::unexpected(db::DbErr::custom(kDuplicataNotFound));
    return std::move(list->front());
}

std::expected<entity::VtqTickDuplicata, db::DbErr> insert_ticket_duplicata(
    db::Connection& conn, VtqTickItemDuplicataDto duplicata) {
    entity::VtqTickDuplicataChangeSet cs;
    assign_wire(cs, std::move(duplicata));
    return insert_change_set(conn, cs);
}

std::expected<entity::VtqTickDuplicata, db::DbErr> insert_new_ticket_duplicata(
    db::Connection& conn, VtqTickItemDuplicataDto duplicata) {
    entity::VtqTickDuplicataChangeSet cs;
    assign_wire(cs, std::move(duplicata));
    // The comparison uses the change set and not the wire record, so defaults are already applied:
    // a record sent without ZSYNCUP_FLAG is compared with 0, the value its first insert stored.
    auto same = stored_same_row<VtqTickDuplicataTable>(conn, cs);
    if (!same) return std::unexpected(std::move(same.error()));
    if (*same) return read_back(conn, **same);
    return insert_change_set(conn, cs);
}

std::expected<entity::VtqTickDuplicata, db::DbErr> update_ticket_duplicata(
    db::Connection& conn, VtqTickItemDuplicataDto duplicata) {
    // Copied before the record is moved into the change set below; the error text needs it too.
    const std::string key = duplicata.DUP_PIECE_INTERNAL.value_or("");
    // Built on the first call and kept, so each later call hands prepare_cached the same text.
    static const std::string lookup = entity::select_all_sql<VtqTickDuplicataTable>() + " WHERE " +
                                      table_quoted() + ".\"" +
                                      std::string(name(Col::DUP_PIECE_INTERNAL)) + "\" = ? LIMIT 1";
    auto stmt = conn.prepare_cached(lookup, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, std::string_view(key));
    auto found = db::read_first_row(*stmt, read_model);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        return std::unexpected(
            db::DbErr::custom("Duplicata with DUP_PIECE_INTERNAL " + key + " not found"));
    }
    // Taken before the found row is moved from on the next line; the final read back needs it.
    const std::int32_t id = (*found)->ID;
    // Starts from the stored row, then lays the wire columns over it. What the wire record does
    // not carry, such as MD_CAISSIER, keeps its stored value, while a wire field left absent still
    // overwrites: the update replaces the record and does not merge it.
    auto cs = entity::vtq_tickduplicata_into_change_set(std::move(**found));
    auto kept_piece = cs.DUP_PIECE_INTERNAL;
    assign_wire(cs, std::move(duplicata));
    // Must follow assign_wire, which has just overwritten the piece with the received one.
    cs.DUP_PIECE_INTERNAL = kept_piece;
    auto update = entity::update_statement<VtqTickDuplicataTable>(cs);
    if (!update) return std::unexpected(std::move(update.error()));
    auto done = execute(conn, **update);
    if (!done) return std::unexpected(std::move(done.error()));
    // The statement can succeed without touching a row; that is reported as an error and not as a
    // finished update.
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_updated());
    return read_back(conn, id);
}

// No condition and no bound values: every row goes, and an already empty table is a success.
std::expected<void, db::DbErr> delete_all_ticket_duplicatas(db::Connection& conn) {
    return execute(conn, {"DELETE FROM " + table_quoted(), {}});
}

}  // namespace vtq::dao
