/*
 * Carries out the schema changes of a version list: run_modules walks the modules in order, and up
 * or down picks a statement by the module's action. The schema functions build the SQL and the
 * SchemaManager passed in executes it. A run changes the database only, never a module.
 */
#include "datas/migrations/migration_module.hpp"

#include "datas/migrations/schema_statements.hpp"
#include "datas/migrations/vtq_tickligne_rebuild.hpp"

namespace vtq::migrations {

namespace {

// SQLite has no ADD COLUMN IF NOT EXISTS, so the present names are read first and a match ends the
// step successfully without a statement.
std::expected<void, db::DbErr> add_column_unless_present(SchemaManager& manager,
                                                         std::string_view table,
                                                         const schema::ColumnDef& column) {
    auto names = manager.table_column_names(table);
    // A failed read must not pass for an empty list of names, or the column would be added
    // blindly.
    if (!names) return std::unexpected(names.error());
    for (const std::string& existing : *names) {
        if (schema::same_column_name(existing, column.name)) return {};
    }
    return manager.execute(schema::add_column_statement(table, column));
}

}  // namespace

schema::TableDef MigrationModule::created_table() const {
    return shape_ == Shape::TickCurrentPieceV73 ? schema::tickcurrentpiece_v7_3_shape()
                                                : schema::created_shape(*table_);
}

std::expected<void, db::DbErr> MigrationModule::up(SchemaManager& manager) const {
    switch (action_) {
        case Action::CreateTable:
            return manager.execute(schema::create_table_statement(created_table()));
        case Action::AddColumn:
            return add_column_unless_present(manager, table_->name(),
                                             schema::added_column(*table_, column_));
        case Action::RebuildTickLigne:
            return rebuild_vtq_tickligne(manager);
    }
    // Reached only by a value outside the enumeration, which counts as nothing to do.
    return {};
}

std::expected<void, db::DbErr> MigrationModule::down(SchemaManager& manager) const {
    switch (action_) {
        case Action::CreateTable:
            return manager.execute(
                schema::drop_table_statement(table_->name(), drop_ == Drop::IfExists));
        case Action::AddColumn:
            return manager.execute(schema::drop_column_statement(table_->name(), column_));
        case Action::RebuildTickLigne:
            // Nothing undoes the rebuild: the real DL_QTE holds every integer quantity as well.
            return {};
    }
    return {};
}

std::expected<void, db::DbErr> run_modules(SchemaManager& manager,
                                           std::span<const MigrationModule> modules) {
    for (const MigrationModule& module : modules) {
        if (auto r = module.up(manager); !r) return r;
    }
    return {};
}

}  // namespace vtq::migrations
