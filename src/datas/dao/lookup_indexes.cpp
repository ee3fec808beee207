#include "datas/dao/lookup_indexes.hpp"

#include "datas/entity/registry.hpp"
#include "datas/entity/table_naming.hpp"
#include "lib/panic.hpp"

namespace vtq::dao {

namespace {

LookupIndex on(const entity::TableDesc& table, std::string_view column) {
    const entity::ColumnDesc* c = table.find(column);
    if (!c) panic("no column " + std::string(column) + " in " + std::string(table.name()));
    return {&table, c->name};
}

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
        on(t::vtq_tickligne, "AR_REF"),
        on(t::vtq_tickentete, "DO_PIECE_INTERNAL"),
    };
    return all;
}

std::string create_index_sql(const LookupIndex& index) {
    const std::string table(index.table->name());
    std::string sql = "CREATE INDEX IF NOT EXISTS ";
    entity::write_quoted(sql, "IDX_" + table + "_" + std::string(index.column),
                         entity::kDoubleQuotes);
    sql += " ON ";
    entity::write_quoted(sql, table, entity::kDoubleQuotes);
    sql += " (";
    entity::write_quoted(sql, index.column, entity::kDoubleQuotes);
    sql += ')';
    return sql;
}

std::expected<void, db::DbErr> create_lookup_indexes(db::Connection& conn) {
    for (const LookupIndex& index : lookup_indexes()) {
        if (!table_exists(conn, index.table->name())) continue;
        auto done = conn.execute_script(create_index_sql(index));
        if (!done) return done;
    }
    return {};
}

}  // namespace vtq::dao
