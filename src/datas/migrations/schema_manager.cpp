#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations {

std::expected<std::vector<std::string>, db::DbErr> SchemaManager::table_column_names(
    std::string_view table) {
    std::string sql = "PRAGMA table_info(";
    sql += table;
    sql += ')';
    auto stmt = conn_.prepare(sql, db::DbErr::Kind::Query);
    if (!stmt) return std::unexpected(stmt.error());
    int name_index = -1;
    for (int i = 0; i < stmt->column_count(); ++i) {
        if (std::string_view(stmt->column_name(i)) == "name") name_index = i;
    }
    std::vector<std::string> names;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (name_index < 0 || sqlite3_column_type(stmt->raw(), name_index) != SQLITE_TEXT) continue;
        const auto* text = sqlite3_column_text(stmt->raw(), name_index);
        names.emplace_back(reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt->raw(), name_index)));
    }
    return names;
}

}  // namespace vtq::migrations
