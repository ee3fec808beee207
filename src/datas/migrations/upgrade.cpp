#include "datas/migrations/upgrade.hpp"

#include "datas/migrations/v7_2/v7_2.hpp"
#include "datas/migrations/v7_3/v7_3.hpp"

namespace vtq::migrations {

std::expected<void, db::DbErr> migrate_to_version(SchemaManager& manager, std::string_view target) {
    if (target == "7.2.0") return v7_2::run_migrations(manager);
    if (target == "7.3.0") return v7_3::run_migrations(manager);
    // 7.3.21 and any later version change nothing in the schema.
    return {};
}

}  // namespace vtq::migrations
