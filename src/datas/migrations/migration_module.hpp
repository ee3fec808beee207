#pragma once
// A migration module: its name, an up operation that makes its one schema change, and a down
// operation that would undo it (the upgrade never calls down). Modules are plain descriptors
// over the table descriptions, so each version list is a constant table in run order.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "datas/db/db_err.hpp"
#include "datas/entity/registry.hpp"
#include "datas/migrations/schema_manager.hpp"
#include "datas/migrations/schema_shapes.hpp"

namespace vtq::migrations {

class MigrationModule {
  public:
    enum class Action : std::uint8_t { CreateTable, AddColumn, RebuildTickLigne };
    // How the down of a table creation would drop its table.
    enum class Drop : std::uint8_t { IfExists, Plain };
    // The shape that a creation gives its table.
    enum class Shape : std::uint8_t { AsDescribed, TickCurrentPieceV73 };

    // Creates the table unless a table of that name exists, whatever its columns.
    static constexpr MigrationModule create_table(std::string_view name,
                                                  const entity::TableDesc& table,
                                                  Drop down = Drop::IfExists,
                                                  Shape shape = Shape::AsDescribed) {
        return MigrationModule(name, Action::CreateTable, &table, {}, down, shape);
    }
    // Adds the described column to the table unless the table already has a column of that
    // name (in any letter case, as SQLite compares names), so that a list interrupted before the
    // version was saved can run again.
    static constexpr MigrationModule add_column(std::string_view name,
                                                const entity::TableDesc& table,
                                                std::string_view column) {
        return MigrationModule(name, Action::AddColumn, &table, column, Drop::Plain,
                               Shape::AsDescribed);
    }
    // Rebuilds VTQ_TICKLIGNE with DL_QTE declared real (vtq_tickligne_rebuild).
    static constexpr MigrationModule rebuild_tick_ligne(std::string_view name) {
        return MigrationModule(name, Action::RebuildTickLigne, &entity::tables::vtq_tickligne, {},
                               Drop::Plain, Shape::AsDescribed);
    }

    constexpr std::string_view name() const { return name_; }
    constexpr Action action() const { return action_; }
    constexpr const entity::TableDesc& table() const { return *table_; }
    // The added column's name; only for AddColumn.
    constexpr std::string_view column() const { return column_; }
    // The table as this module creates it; only for CreateTable.
    schema::TableDef created_table() const;

    // Issues the module's statements; the database error of a failing one comes back unchanged.
    std::expected<void, db::DbErr> up(SchemaManager& manager) const;
    std::expected<void, db::DbErr> down(SchemaManager& manager) const;

  private:
    constexpr MigrationModule(std::string_view name, Action action, const entity::TableDesc* table,
                              std::string_view column, Drop drop, Shape shape)
        : name_(name),
          action_(action),
          drop_(drop),
          shape_(shape),
          table_(table),
          column_(column) {}

    std::string_view name_;
    Action action_;
    Drop drop_;
    Shape shape_;
    const entity::TableDesc* table_;
    std::string_view column_;
};

// Calls up of each module in order. The first error ends the run at once and is returned;
// what the modules before it did stays, since no transaction encloses a list.
std::expected<void, db::DbErr> run_modules(SchemaManager& manager,
                                           std::span<const MigrationModule> modules);

}  // namespace vtq::migrations
