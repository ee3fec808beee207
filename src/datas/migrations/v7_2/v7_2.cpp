/*
 * Keeps the 7.2.0 schema changes as one compile-time array and passes it to run_modules. modules
 * exposes the array, and run_migrations sends that same view on with the caller's SchemaManager,
 * returning the outcome as it is.
 */
#include "datas/migrations/v7_2/v7_2.hpp"

#include "datas/entity/registry.hpp"

namespace vtq::migrations::v7_2 {

namespace {

using namespace entity::tables;

// Lets an entry give just its name and table; entries 4, 5, 6 and 9 override the drop mode with
// kPlainDrop.
constexpr MigrationModule create(std::string_view name, const entity::TableDesc& table,
                                 MigrationModule::Drop down = MigrationModule::Drop::IfExists) {
    return MigrationModule::create_table(name, table, down);
}
constexpr auto add_column = MigrationModule::add_column;
constexpr auto rebuild_tick_ligne = MigrationModule::rebuild_tick_ligne;
constexpr auto kPlainDrop = MigrationModule::Drop::Plain;

// Array order is run order. Entries 7 and 8 alter pdevice, so they must stay behind entry 5, which
// creates it.
constexpr MigrationModule kModules[] = {
    create("m20260202_164658_create_vtq_tickentete", vtq_tickentete),  // 1
    create("m20260206_123601_create_vtq_tickligne", vtq_tickligne),    // 2
    create("m20260206_123622_create_vtq_tickreglement",
           vtq_tickreglement),                                                           // 3
    create("m20260218_123903_create_vtq_tickduplicata", vtq_tickduplicata, kPlainDrop),  // 4
    create("m20260225_093116_create_pdevice_table", pdevice, kPlainDrop),                // 5
    create("m20260304_143245_create_app_params_table", app_params, kPlainDrop),          // 6
    add_column("m20260304_162700_alter_pdevice_table_add_run_only_on_device_columns", pdevice,
               "RUN_ONLY_ON_DEVICE"),  // 7
    add_column("m20260304_171200_alter_pdevice_table_add_device_id_allowed_columns", pdevice,
               "DEVICE_ID_ALLOWED"),  // 8
    create("m20260305_125000_create_vtq_tickcurrentpiece_table", vtq_tickcurrentpiece,
           kPlainDrop),  // 9
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run of the program.
std::span<const MigrationModule> modules() { return kModules; }

std::expected<void, db::DbErr> run_migrations(SchemaManager& manager) {
    return run_modules(manager, modules());
}

}  // namespace vtq::migrations::v7_2
