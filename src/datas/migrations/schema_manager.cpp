#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations {

std::expected<std::vector<std::string>, db::DbErr> SchemaManager::table_column_names(
    std::string_view table) {
    std::string sql = "PRAGMA table_info(";
    sql += table;
    sql += ')';
    auto stmt = conn_.prepare(sql, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(stmt.error());
    // The name column is located by its label, not by a fixed position; if it stays at -1, every
    // row is skipped and the list is empty.
    int name_index = -1;
    for (int i = 0; i < stmt->column_count(); ++i) {
        if (std::string_view(stmt->column_name(i)) == "name") name_index = i;
    }
    std::vector<std::string> names;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (name_index < 0 || stmt->column_type(name_index) != db::ColumnType::Text) continue;
        names.emplace_back(stmt->column_text(name_index));
    }
    return names;
}

}  // namespace vtq::migrations
