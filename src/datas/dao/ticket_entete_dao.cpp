/*
 * Reads and writes the ticket headers of VTQ_TICKENTETE. Lists and finds go from filters to a
 * ListStatement and out as wire records; inserts and updates go from the wire record to a tracked
 * change set, then to a built statement. The update is the delicate path: one lookup brings the
 * row number, the stored save number and a comparison of the indexed columns, and from these
 * write_ticket_entete decides whether to refuse the save, skip it or write only part of it. The
 * lookup text, its bound values and its result columns all follow the order of
 * indexed_header_columns, so they must change together.
 */
#include "datas/dao/ticket_entete_dao.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "datas/dao/lookup_indexes.hpp"
#include "datas/dao/statement_run.hpp"
#include "datas/db/row.hpp"
#include "datas/entity/registry.hpp"
#include "datas/entity/statement_builder.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

using entity::VtqTickEnteteTable;
using Col = entity::VtqTickEnteteColumn;
using dtos::VtqTickItemEnteteDto;

constexpr std::string_view name(Col c) { return entity::vtq_tickentete_column_name(c); }

// The sort words a request may use, each with its column; the list falls back to MD_DATE_CREATION,
// which is passed separately.
constexpr std::array kSortChoices{
    SortChoice{"do_piece_internal", name(Col::DO_PIECE_INTERNAL)},
    SortChoice{"md_caisse_session", name(Col::MD_CAISSE_SESSION)},
};

// Every column set from the received header by its write rule (the required columns take
// their kind's zero when absent, the others NULL); the caller decides about ID and
// DO_PIECE_INTERNAL.
void assign_all(entity::VtqTickEnteteTracked& cs, VtqTickItemEnteteDto&& wire) {
// One assignment per column of the table's list, made through the names cs and wire. ID is among
// them, which is why each caller resets it or replaces it afterwards.
#define VTQ_DEF_FILE "datas/entity/tables/vtq_tickentete.def"
#define COL VTQ_CHANGE_FROM_WIRE
#include "datas/entity/expand.hpp"
}

// The places, among the table's columns, of those a lookup index holds, but the key and the
// piece, which an update never writes.
const std::vector<std::size_t>& indexed_header_columns() {
    // Worked out once and then shared by reference. The static lookup text in write_ticket_entete
    // is built from this order, so the content must stay the same for the life of the process.
    static const std::vector<std::size_t> at = [] {
        std::vector<std::size_t> out;
        const auto& columns = VtqTickEnteteTable::kColumns;
        for (std::string_view column : indexed_columns(entity::tables::vtq_tickentete)) {
            // The key only addresses the row, and the piece is marked unchanged before an update,
            // so comparing either would be of no use.
            if (column == name(Col::ID) || column == name(Col::DO_PIECE_INTERNAL)) continue;
            for (std::size_t k = 0; k < columns.size(); ++k)
                if (columns[k].is_column() && columns[k].name == column) out.push_back(k);
        }
        return out;
    }();
    return at;
}

// Two readers over the same columns: the entity for rows answered after a write, the wire record
// for lists and finds.
auto read_model = [](const db::Row& row) { return entity::vtq_tickentete_model_from_row(row, ""); };
auto read_dto = [](const db::Row& row) { return dtos::vtq_tickentete_dto_from_row(row, ""); };

std::expected<entity::VtqTickEntete, db::DbErr> read_back(db::Connection& conn, std::int32_t id) {
    auto row = read_by_key<VtqTickEnteteTable>(conn, id, read_model);
    if (!row) return std::unexpected(std::move(row.error()));
    // Reached when the statement worked but no row has this key any more.
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

}  // namespace

// Shared by the find by piece and the update, so both report a missing ticket in the same words.
db::DbErr ticket_not_found(std::string_view piece) {
    return db::DbErr::custom("Ticket with DO_PIECE_INTERNAL " + std::string(piece) + " not found");
}

ListStatement ticket_entete_list_statement(const dtos::QueryParams_TickEntete& p) {
    ListStatement s(entity::select_all_sql<VtqTickEnteteTable>(), VtqTickEnteteTable::kName);
    if (p.DO_PIECE_INTERNAL) {
        // Any operator other than eq is taken as "not equal".
        if (p.DO_PIECE_INTERNAL->op == dtos::FilterOperator::eq) {
            s.where_equal(name(Col::DO_PIECE_INTERNAL), p.DO_PIECE_INTERNAL->value);
        } else {
            s.where_not_equal(name(Col::DO_PIECE_INTERNAL), p.DO_PIECE_INTERNAL->value);
        }
    }
    if (p.MD_CAISSE_SESSION) s.where_equal(name(Col::MD_CAISSE_SESSION), *p.MD_CAISSE_SESSION);
    if (p.ZTICKET_STATUS) {
        // Each status becomes one bound value of the IN list, so the values never enter the SQL
        // text.
        std::vector<SqlValue> in(p.ZTICKET_STATUS->begin(), p.ZTICKET_STATUS->end());
        s.where_in(name(Col::ZTICKET_STATUS), std::move(in));
    }
    if (p.MD_SITEGID) s.where_equal(name(Col::MD_SITEGID), *p.MD_SITEGID);
    if (p.MD_CAISSE) s.where_equal(name(Col::MD_CAISSE), *p.MD_CAISSE);
    if (p.MD_CAISSIERGID) s.where_equal(name(Col::MD_CAISSIERGID), *p.MD_CAISSIERGID);
    if (p.DO_SOLDETTC) s.where_equal(name(Col::DO_SOLDETTC), *p.DO_SOLDETTC);
    if (p.MD_DOGID) s.where_equal(name(Col::MD_DOGID), *p.MD_DOGID);
    if (p.ZSYNCUP_FLAG) s.where_equal(name(Col::ZSYNCUP_FLAG), std::int64_t{*p.ZSYNCUP_FLAG});
    if (p.ZSYNCUP_STATUS) {
        std::vector<SqlValue> in(p.ZSYNCUP_STATUS->begin(), p.ZSYNCUP_STATUS->end());
        s.where_in(name(Col::ZSYNCUP_STATUS), std::move(in));
    }
    if (p.ZSYNCUP_FEEDID) s.where_equal(name(Col::ZSYNCUP_FEEDID), *p.ZSYNCUP_FEEDID);
    if (p.ZSYNCAGENTUP_FLAG) {
        s.where_equal(name(Col::ZSYNCAGENTUP_FLAG), std::int64_t{*p.ZSYNCAGENTUP_FLAG});
    }
    s.order_by(p.SORT_COLUMN, p.SORT_DIRECTION, kSortChoices, name(Col::MD_DATE_CREATION));
    // Printed before the page is added, so the limit does not show in it.
    if (p.DEBUG.value_or(false)) s.print_debug();
    if (auto page = ListStatement::page_of(p.PAGINATED, p.PAGESIZE, p.PAGENUMBER)) s.limit(*page);
    return s;
}

std::expected<HeaderList, db::DbErr> list_ticket_entetes(db::Connection& conn,
                                                         const ListStatement& statement) {
    auto stmt = statement.prepare(conn, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    return db::read_rows(*stmt, read_dto);
}

std::expected<VtqTickItemEnteteDto, db::DbErr> find_ticket_entete_by_piece(db::Connection& conn,
                                                                           std::string_view piece) {
    // The single filter goes through the ordinary list, so a piece with several headers gives the
    // one that the default order puts first. The update picks its row by lowest ID instead, and
    // the two need not be the same header.
    dtos::QueryParams_TickEntete p;
    p.DO_PIECE_INTERNAL = dtos::FilterDto{std::string(piece), dtos::FilterOperator::eq};
    auto list = list_ticket_entetes(conn, ticket_entete_list_statement(p));
    if (!list) return std::unexpected(std::move(list.error()));
    if (list->empty()) return std::unexpected(ticket_not_found(piece));
    return std::move(list->front());
}

std::expected<VtqTickItemEnteteDto, db::DbErr> find_ticket_entete_by_id(db::Connection& conn,
                                                                        std::int32_t id) {
    // The key lookup skips the list statement and reads straight into the wire record.
    auto row = read_by_key<VtqTickEnteteTable>(conn, id, read_dto);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(db::DbErr::not_found(kUpdatedItemMissing));
    return std::move(**row);
}

std::expected<std::optional<entity::VtqTickEntete>, db::DbErr> find_same_ticket_entete(
    db::Connection& conn, const VtqTickItemEnteteDto& header) {
    entity::VtqTickEnteteTracked cs;
    // Works on a copy, because the caller still needs its header for the insert that may follow.
    assign_all(cs, VtqTickItemEnteteDto(header));
    cs.ID = {};  // the database's, as the insert leaves it
    auto same = stored_same_row<VtqTickEnteteTable>(conn, cs);
    if (!same) return std::unexpected(std::move(same.error()));
    // An empty optional inside a success means that no such row is stored; a failed comparison has
    // already been returned as an error, so callers can tell the two apart.
    if (!*same) return std::nullopt;
    auto row = read_back(conn, **same);
    if (!row) return std::unexpected(std::move(row.error()));
    return std::move(*row);
}

std::expected<entity::VtqTickEntete, db::DbErr> insert_ticket_entete(db::Connection& conn,
                                                                     VtqTickItemEnteteDto header) {
    entity::VtqTickEnteteTracked cs;
    // Has to come before the reset of ID, since it also assigns the ID received on the wire.
    assign_all(cs, std::move(header));
    cs.ID = {};  // never written: the database numbers the row
    auto statement = entity::insert_statement<VtqTickEnteteTable>(cs);
    auto done = execute(conn, *statement);
    if (!done) return std::unexpected(std::move(done.error()));
    // Read directly after the insert, while the connection's last inserted key is still the one of
    // this row.
    auto key = inserted_key(conn);
    if (!key) return std::unexpected(std::move(key.error()));
    return read_back(conn, *key);
}

std::expected<entity::VtqTickEntete, db::DbErr> insert_new_ticket_entete(
    db::Connection& conn, VtqTickItemEnteteDto header) {
    // A repeated create finds its first row here and answers it, leaving the table as it is. The
    // header is only moved into the insert once this comparison is done with it.
    auto same = find_same_ticket_entete(conn, header);
    if (!same) return std::unexpected(std::move(same.error()));
    if (*same) return std::move(**same);
    return insert_ticket_entete(conn, std::move(header));
}

// Gives the save number held in the header's JSON text, or none when the text is absent, malformed
// or without a usable number. None is not an error: write_ticket_entete gives it a meaning on each
// side of its comparison.
std::optional<std::int64_t> header_save_number(const std::optional<std::string>& more_params) {
    if (!more_params) return std::nullopt;
    json::JsonReader r(*more_params);
    json::Value v;
    // The whole text must be one object: an array, or an object followed by more text, counts as
    // no number. The order matters, since the end and the kind can only be judged after the value
    // has been read.
    if (!json::read_value(r, v) || !r.end_of_body() || v.kind() != json::Value::Kind::object)
        return std::nullopt;
    const json::Value* n = v.find(kSaveNumberMember);
    if (!n) return std::nullopt;
    // Read as the page reads it: a number, whole, from 1 to the last integer a double holds
    // exactly. Any other (a text, 0, 2^53 + 1, 2^64 - 1) is none on both sides, so that it never
    // stands above every save the page can make.
    auto counted = [](auto x) -> std::optional<std::int64_t> {
        // Compared in the type of x before the cast to signed: 2^64 - 1 is refused for its size
        // and never becomes -1, and a negative number fails the lower bound.
        if (x >= 1 && x <= static_cast<decltype(x)>(kMaxSaveNumber))
            return static_cast<std::int64_t>(x);
        return std::nullopt;
    };
    switch (n->kind()) {
        case json::Value::Kind::uint:
            return counted(n->as_u64());
        case json::Value::Kind::sint:
            return counted(n->as_i64());
        case json::Value::Kind::real: {
            const double d = n->as_f64();
            // Written as a negation so that NaN, for which every comparison is false, is refused
            // too. The bounds also keep the cast below within range. 5.0 gives 5, 5.5 differs from
            // its floor and gives none.
            if (!(d >= 1 && d <= static_cast<double>(kMaxSaveNumber)) || d != std::floor(d))
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

// Updates the stored header of the piece and returns its row number without reading the row again.
// Fails when the piece is unknown, when the stored save is newer, or when the database reports an
// error.
std::expected<std::int32_t, db::DbErr> write_ticket_entete(db::Connection& conn,
                                                           VtqTickItemEnteteDto header) {
    // The piece and the save number are read now because the header is moved into the change set
    // just below.
    const std::string piece = header.DO_PIECE_INTERNAL.value_or("");
    const std::optional<std::int64_t> received_save = header_save_number(header.DO_MOREPARAMS_JSON);
    entity::VtqTickEnteteTracked cs;
    assign_all(cs, std::move(header));
    // Undoes what assign_all set: the piece serves to find the row and is left out of the written
    // columns.
    cs.DO_PIECE_INTERNAL = entity::Tracked<std::optional<std::string>>::unchanged(piece);
    // Holds its entries in the order of the table's columns, so a place from
    // indexed_header_columns is valid both here and in kColumns.
    std::vector<entity::ColumnChange> changes = entity::column_changes<VtqTickEnteteTable>(cs);

    // A piece can have several headers (a return header stored under another MD_DOGID): the
    // update addresses the first of them by row number. Read with it: the number of the save
    // that wrote it, and whether each indexed column already holds the received value.
    const auto& indexed = indexed_header_columns();
    static const std::string lookup = [&indexed] {
        std::string sql = "SELECT \"" + std::string(name(Col::ID)) + "\", \"" +
                          std::string(name(Col::DO_MOREPARAMS_JSON)) + "\"";
        // IS and not =, because it also answers 1 when both sides are NULL, where = would give
        // NULL and the column would seem changed. With two indexed columns A and B the select list
        // is ID, DO_MOREPARAMS_JSON, A IS ?, B IS ?.
        for (std::size_t k : indexed)
            sql += ", \"" + std::string(VtqTickEnteteTable::kColumns[k].name) + "\" IS ?";
        sql += " FROM \"" + std::string(VtqTickEnteteTable::kName) + "\" WHERE \"" +
               std::string(name(Col::DO_PIECE_INTERNAL)) + "\" = ? ORDER BY \"" +
               std::string(name(Col::ID)) + "\" LIMIT 1";
        return sql;
    }();
    auto stmt = conn.prepare_cached(lookup, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // Bound in the order of the question marks: the comparisons stand in the select list, so they
    // come before the piece of the WHERE. With two indexed columns they take 1 and 2, and the
    // piece takes 3.
    std::vector<entity::ColumnValue> values;
    values.reserve(indexed.size() + 1);
    for (std::size_t k : indexed) values.push_back(changes[k].value);
    values.emplace_back(std::optional<std::string>(piece));
    entity::bind_values(*stmt, values);
    struct Found {
        std::int32_t id;
        std::optional<std::string> more_params;
        std::vector<bool> same;  // per indexed column
    };
    // The comparisons are expressions without a column name of their own, so they are read by
    // position from the statement itself.
    const db::Statement& st = *stmt;
    auto found = db::read_first_row(
        *stmt, [&indexed, &st](const db::Row& row) -> std::expected<Found, db::DbErr> {
            auto id = row.get_i32("ID");
            if (!id) return std::unexpected(std::move(id.error()));
            auto more = row.try_text(name(Col::DO_MOREPARAMS_JSON));
            if (!more) return std::unexpected(std::move(more.error()));
            Found f{*id, std::move(*more), {}};
            for (std::size_t j = 0; j < indexed.size(); ++j)
                f.same.push_back(st.column_int(static_cast<int>(j) + 2) == 1);
            return f;
        });
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(ticket_not_found(piece));

    // A save never goes back in time: a header older than the one stored (a save held on the
    // way, arriving after a newer one) is refused; one stored before saves were numbered takes
    // any. The check and the write are one job of the database thread: nothing comes between.
    const auto stored = header_save_number((*found)->more_params);
    // With 7 stored, a save numbered 6 is refused, and so is one without a number, which counts as
    // 0; 7 again or 8 goes through. Equal numbers must pass so that a save sent twice succeeds
    // both times.
    if (stored && received_save.value_or(0) < *stored) {
        return std::unexpected(db::DbErr::stale("Une version plus récente du ticket " + piece +
                                                " est déjà enregistrée."));
    }

    // Written, even to its own value, a column rewrites its entry in every index that holds it:
    // one the save leaves as stored is left out of the update.
    const std::int32_t id = (*found)->id;
    // The first entry is the key. The ID received on the wire is replaced by the one just found,
    // marked unchanged so that it addresses the row and is not itself written.
    changes.front() = {entity::ChangeState::Unchanged, std::optional<std::int32_t>(id)};
    for (std::size_t j = 0; j < indexed.size(); ++j) {
        auto& change = changes[indexed[j]];
        // Only a column that is both set and equal to the stored value is dropped; one that
        // differs stays in the update, and so do the columns outside the indexes, which were not
        // compared.
        if ((*found)->same[j] && change.state == entity::ChangeState::Set)
            change.state = entity::ChangeState::Unchanged;
    }
    auto update = entity::update_statement<VtqTickEnteteTable>(std::move(changes));
    if (!update) return std::unexpected(std::move(update.error()));
    // Must be tested before the statement is used: with nothing left to write there is none, and
    // the save still counts as done.
    if (!*update) return id;  // every column as stored
    auto done = execute(conn, **update);
    if (!done) return std::unexpected(std::move(done.error()));
    // A statement that ran but matched no row is an error, so a returned number means that the row
    // was written or already held these values.
    if (conn.changes() == 0) return std::unexpected(db::DbErr::not_updated());
    return id;
}

std::expected<entity::VtqTickEntete, db::DbErr> update_ticket_entete(db::Connection& conn,
                                                                     VtqTickItemEnteteDto header) {
    // All checks and the write happen there; this adds the read of the full row for callers that
    // need it. A refused save returns its error before that read.
    auto id = write_ticket_entete(conn, std::move(header));
    if (!id) return std::unexpected(std::move(id.error()));
    return read_back(conn, *id);
}

std::expected<void, db::DbErr> delete_ticket_entetes_by_piece_and_dogid(db::Connection& conn,
                                                                        std::string_view piece,
                                                                        std::string_view dogid) {
    // ListStatement takes any opening text, so the DELETE gets its conditions and bound values in
    // the same way as a list. Both conditions are needed, since one piece can have headers under
    // several MD_DOGID.
    ListStatement s("DELETE FROM \"" + std::string(VtqTickEnteteTable::kName) + "\"",
                    VtqTickEnteteTable::kName);
    s.where_equal(name(Col::DO_PIECE_INTERNAL), std::string(piece));
    s.where_equal(name(Col::MD_DOGID), std::string(dogid));
    auto stmt = s.prepare(conn, db::DbErr::Kind::Exec);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    // The number of deleted rows is not looked at: a piece and MD_DOGID that match nothing are a
    // success.
    return stmt->run();
}

// Empties the table in one statement without conditions.
std::expected<void, db::DbErr> delete_all_ticket_entetes(db::Connection& conn) {
    return execute(conn, {"DELETE FROM \"" + std::string(VtqTickEnteteTable::kName) + "\"", {}});
}

}  // namespace vtq::dao
