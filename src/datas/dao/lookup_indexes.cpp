#include "datas/dao/lookup_indexes.hpp"

#include <algorithm>

#include "datas/entity/registry.hpp"
#include "datas/entity/table_naming.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

IndexColumn column_of(const entity::TableDesc& table, IndexColumn column) {
    const entity::ColumnDesc* c = table.find(column.name);
    if (!c) panic("no column " + std::string(column.name) + " in " + std::string(table.name()));
    return {c->name, column.descending};
}

LookupIndex on(const entity::TableDesc& table, std::initializer_list<IndexColumn> columns) {
    LookupIndex index{&table, {}};
    for (const IndexColumn& c : columns) index.columns.push_back(column_of(table, c));
    return index;
}

LookupIndex on(const entity::TableDesc& table, std::string_view column) {
    return on(table, {IndexColumn{column}});
}

constexpr IndexColumn newest_first(std::string_view column) { return {column, true}; }

bool table_exists(db::Connection& conn, std::string_view table) {
    auto stmt = conn.prepare_cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                    db::DbErr::Kind::Query);
    if (!stmt) return false;
    stmt->bind(1, table);
    auto row = stmt->step();
    return row && *row;
}

}  // namespace

const std::vector<LookupIndex>& lookup_indexes() {
    namespace t = entity::tables;
    static const std::vector<LookupIndex> all{
        on(t::f_article, "AR_REF"),
        on(t::f_client, "CT_NUM"),
        on(t::f_artclient, "AR_REF"),
        on(t::f_artcompta, "AR_REF"),
        on(t::f_tarifgam, "AR_REF"),
        on(t::f_tarifqte, "AR_REF"),
        on(t::f_condition, "AR_REF"),
        on(t::f_condition, "CO_CODEBARRE"),
        on(t::f_tarifcond, "AR_REF"),
        on(t::f_famcompta, "FA_CODEFAMILLE"),
        on(t::f_famclient, "CT_NUM"),
        on(t::f_famtarif, "FA_CODEFAMILLE"),
        on(t::f_famtarifqte, "FA_CODEFAMILLE"),
        on(t::f_artmodele, "AR_REF"),
        on(t::f_nomenclat, "AR_REF"),
        on(t::f_artenumref, "AE_CODEBARRE"),
        // A session's lines, read whole (the quantities already sold), and among them an
        // article's lines, not those of every earlier day: one index for both, whose entries for
        // a ticket's lines lie together in the session's part, so that a save rewrites few pages.
        on(t::vtq_tickligne, {{"MD_CAISSE_SESSION"}, {"AR_REF"}}),
        // A whole ticket: the header (the newest of the piece), its lines and payments.
        on(t::vtq_tickentete, "DO_PIECE_INTERNAL"),
        on(t::vtq_tickligne, "DO_PIECE_INTERNAL"),
        on(t::vtq_tickreglement, "DO_PIECE_INTERNAL"),
        // A piece looked up within its session: without it, the session's index below (which
        // also gives the order) looks better to the planner and walks the session.
        on(t::vtq_tickentete,
           {{"DO_PIECE_INTERNAL"}, {"MD_CAISSE_SESSION"}, newest_first("MD_DATE_CREATION")}),
        // A session's headers of one status (the active ticket, the paused, the cancelled),
        // newest first: exactly the rows answered, already in order.
        on(t::vtq_tickentete,
           {{"MD_CAISSE_SESSION"}, {"ZTICKET_STATUS"}, newest_first("MD_DATE_CREATION")}),
        // The session's latest headers of several statuses (the signature chain's one row):
        // walked from the newest, the status read in the index, stopping at the first.
        on(t::vtq_tickentete,
           {{"MD_CAISSE_SESSION"}, newest_first("MD_DATE_CREATION"), {"ZTICKET_STATUS"}}),
        // A session's payments, read whole.
        on(t::vtq_tickreglement, "MD_CAISSE_SESSION"),
        // The tickets still to send, asked for every few seconds.
        on(t::vtq_tickentete, {{"ZSYNCUP_FLAG"}, {"ZSYNCUP_STATUS"}}),
        // The paused tickets of every session, newest first (the list a paused ticket is resumed
        // from): the rows answered, in order, not every header kept.
        on(t::vtq_tickentete, {{"ZTICKET_STATUS"}, newest_first("MD_DATE_CREATION")}),
    };
    return all;
}

std::vector<std::string_view> indexed_columns(const entity::TableDesc& table) {
    std::vector<std::string_view> out;
    for (const LookupIndex& index : lookup_indexes()) {
        if (index.table != &table) continue;
        for (const IndexColumn& c : index.columns)
            if (std::find(out.begin(), out.end(), c.name) == out.end()) out.push_back(c.name);
    }
    return out;
}

const std::vector<std::string_view>& superseded_indexes() {
    static const std::vector<std::string_view> all{
        // by MD_CAISSE_SESSION and AR_REF
        "IDX_VTQ_TICKLIGNE_AR_REF",
        "IDX_VTQ_TICKLIGNE_AR_REF_MD_CAISSE_SESSION",
        "IDX_VTQ_TICKLIGNE_MD_CAISSE_SESSION",
    };
    return all;
}

std::string LookupIndex::name() const {
    std::string out = "IDX_" + std::string(table->name());
    for (const IndexColumn& c : columns) out += "_" + std::string(c.name);
    return out;
}

std::string create_index_sql(const LookupIndex& index) {
    const std::string table(index.table->name());
    std::string sql = "CREATE INDEX IF NOT EXISTS ";
    entity::write_quoted(sql, index.name(), entity::kDoubleQuotes);
    sql += " ON ";
    entity::write_quoted(sql, table, entity::kDoubleQuotes);
    sql += " (";
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        if (i > 0) sql += ", ";
        entity::write_quoted(sql, index.columns[i].name, entity::kDoubleQuotes);
        if (index.columns[i].descending) sql += " DESC";
    }
    sql += ')';
    return sql;
}

std::expected<void, db::DbErr> create_lookup_indexes(db::Connection& conn) {
    for (const LookupIndex& index : lookup_indexes()) {
        if (!table_exists(conn, index.table->name())) continue;
        auto done = conn.execute_script(create_index_sql(index));
        if (!done) return done;
    }
    for (std::string_view name : superseded_indexes()) {
        std::string sql = "DROP INDEX IF EXISTS ";
        entity::write_quoted(sql, name, entity::kDoubleQuotes);
        auto done = conn.execute_script(sql);
        if (!done) return done;
    }
    return {};
}

}  // namespace vtq::dao
