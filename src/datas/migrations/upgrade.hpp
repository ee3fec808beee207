#pragma once
#include <expected>
#include <string_view>

#include "datas/migrations/schema_manager.hpp"

namespace vtq::migrations {

// Runs the migration list of one target version: "7.2.0" runs v7_2, "7.3.0" runs v7_3, any other
// text does nothing. The first failing module ends the run with its error.
std::expected<void, db::DbErr> migrate_to_version(SchemaManager& manager, std::string_view target);

}  // namespace vtq::migrations
