#pragma once
// The migration list of version 7.2.0, in run order.
#include <expected>
#include <span>

#include "datas/db/db_err.hpp"
#include "datas/migrations/migration_module.hpp"
#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations::v7_2 {

// The modules in run order (the order of the list, not of their names).
std::span<const MigrationModule> modules();

// Runs up of every module in order; the first failure ends the run with its error.
std::expected<void, db::DbErr> run_migrations(SchemaManager& manager);

}  // namespace vtq::migrations::v7_2
