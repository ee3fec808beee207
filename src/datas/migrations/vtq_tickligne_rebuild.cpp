#include "datas/migrations/vtq_tickligne_rebuild.hpp"

#include <fmt/format.h>

#include "datas/migrations/schema_shapes.hpp"
#include "datas/migrations/schema_statements.hpp"

namespace vtq::migrations {

namespace {

constexpr std::string_view kChangedColumn = "DL_QTE";

std::string render_script() {
    const schema::TableDef table = schema::rebuilt_tickligne_shape();
    std::string out;
    out += "PRAGMA foreign_keys=OFF;\n\n";
    out += "BEGIN TRANSACTION;\n\n";
    out += "CREATE TABLE VTQ_TICKLIGNE_TMP (\n";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const schema::ColumnDef& column = table.columns[i];
        bool changed = column.name == kChangedColumn;
        if (changed) out += "\n    -- MODIFICATION\n";
        out += "    ";
        out += schema::column_definition(column, i == 0, schema::Identifiers::Bare);
        if (i + 1 < table.columns.size()) out += ',';
        out += '\n';
        if (changed) out += '\n';
    }
    out += ");\n\n";
    out += "INSERT INTO VTQ_TICKLIGNE_TMP\nSELECT * FROM VTQ_TICKLIGNE;\n\n";
    // DROP TABLE forgets the old key counter and the copy only raises the new one to the
    // highest copied ID; carry the old counter over so that IDs of deleted lines stay used.
    out +=
        "UPDATE sqlite_sequence SET seq = (SELECT MAX(seq) FROM sqlite_sequence\n"
        "    WHERE name IN ('VTQ_TICKLIGNE', 'VTQ_TICKLIGNE_TMP'))\n"
        "WHERE name = 'VTQ_TICKLIGNE_TMP';\n\n";
    out +=
        "INSERT INTO sqlite_sequence (name, seq)\n"
        "SELECT 'VTQ_TICKLIGNE_TMP', seq FROM sqlite_sequence\n"
        "WHERE name = 'VTQ_TICKLIGNE'\n"
        "    AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'VTQ_TICKLIGNE_TMP');\n\n";
    out += "DROP TABLE VTQ_TICKLIGNE;\n\n";
    out += "ALTER TABLE VTQ_TICKLIGNE_TMP\nRENAME TO VTQ_TICKLIGNE;\n\n";
    out += "COMMIT;\n\n";
    out += "PRAGMA foreign_keys=ON;\n";
    return out;
}

// The copy is by position, so the old table must hold the same names in the same order.
std::expected<void, db::DbErr> check_columns(SchemaManager& manager) {
    auto names = manager.table_column_names(entity::tables::vtq_tickligne.name());
    if (!names) return std::unexpected(names.error());
    const auto expected = schema::rebuilt_tickligne_shape().columns;
    if (names->empty()) {
        return std::unexpected(
            db::DbErr::custom("VTQ_TICKLIGNE cannot be rebuilt: the table does not exist"));
    }
    if (names->size() != expected.size()) {
        return std::unexpected(db::DbErr::custom(
            fmt::format("VTQ_TICKLIGNE cannot be rebuilt: it has {} columns where {} are expected",
                        names->size(), expected.size())));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!schema::same_column_name((*names)[i], expected[i].name)) {
            return std::unexpected(db::DbErr::custom(
                fmt::format("VTQ_TICKLIGNE cannot be rebuilt: column {} is {} where {} is expected",
                            i + 1, (*names)[i], expected[i].name)));
        }
    }
    return {};
}

}  // namespace

const std::string& vtq_tickligne_rebuild_script() {
    static const std::string script = render_script();
    return script;
}

std::expected<void, db::DbErr> rebuild_vtq_tickligne(SchemaManager& manager) {
    if (auto checked = check_columns(manager); !checked) return checked;
    // A transaction of the caller's is not ours to roll back (the script's BEGIN then fails).
    const bool caller_transaction = manager.in_transaction();
    auto ran = manager.execute(vtq_tickligne_rebuild_script());
    if (ran) return ran;
    // The script stops at its failing statement, possibly inside its transaction: undo the
    // part that ran and give the connection its foreign keys back (PRAGMA foreign_keys is a
    // no-op inside a transaction, hence the order). The original error is what the list reports.
    if (!caller_transaction && manager.in_transaction()) (void)manager.execute("ROLLBACK");
    (void)manager.execute("PRAGMA foreign_keys=ON");
    return ran;
}

}  // namespace vtq::migrations
