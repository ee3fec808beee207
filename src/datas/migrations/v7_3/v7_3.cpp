/*
 * Holds the ordered schema changes for target 7.3.0 and hands them to run_modules. The first two
 * entries change tables that the 7.2 list creates, a long middle part creates further tables, and
 * the last four add columns to pdevice, which also comes from the 7.2 list; that list therefore
 * has to run first. The array is built at compile time, modules exposes it as a span, and
 * run_migrations passes that span on with the caller's SchemaManager.
 */
#include "datas/migrations/v7_3/v7_3.hpp"

#include "datas/entity/registry.hpp"

namespace vtq::migrations::v7_3 {

namespace {

using namespace entity::tables;

// Shortens the entries below to a name and a table, with entry 16 as the one exception. That entry
// needs a different shape, and since C++ cannot skip over a default argument, it also has to spell
// out Drop::IfExists, although that is the default.
constexpr MigrationModule create(
    std::string_view name, const entity::TableDesc& table,
    MigrationModule::Drop down = MigrationModule::Drop::IfExists,
    MigrationModule::Shape shape = MigrationModule::Shape::AsDescribed) {
    return MigrationModule::create_table(name, table, down, shape);
}
// The column named in such an entry must be marked Added in the table's description:
// schema::added_column throws a logic_error for any other, and created_shape leaves out exactly
// the columns with that mark.
constexpr auto add_column = MigrationModule::add_column;
// Takes only a name, because the rebuild always concerns VTQ_TICKLIGNE and its script is fixed.
constexpr auto rebuild_tick_ligne = MigrationModule::rebuild_tick_ligne;

// Position alone sets the run order, and the trailing numbers record it, so renumber them when
// inserting an entry. Names cannot replace it: sorted as text, entry 11 would come before entry 1.
// Entries 1 and 2 share the same leading digits, as do 49 to 51, so only the full name tells them
// apart. Entry 2 compares the line table with the expected columns by count, name and order, so a
// column added to that table must come after it. Entry 16 covers a table that the 7.2 list also
// creates.
constexpr MigrationModule kModules[] = {
    add_column("m20260514_114300_alter_table_appparams_add_column_appversion", app_params,
               "APP_VERSION"),                                                           // 1
    rebuild_tick_ligne("m20260514_114300_alter_table_vtqtickligne_alter_column_dlqte"),  // 2
    create("m20260515_145500_create_table_cbsyslibre", cbsyslibre),                      // 3
    create("m20260515_152054_create_table_f_artclient", f_artclient),                    // 4
    create("m20260515_161541_create_table_f_artcompta", f_artcompta),                    // 5
    create("m20260515_161711_create_table_f_artenumref", f_artenumref),                  // 6
    create("m20260515_161729_create_table_f_artgamme", f_artgamme),                      // 7
    create("m20260515_161752_create_table_f_article", f_article),                        // 8
    create("m20260515_161824_create_table_f_artmodele", f_artmodele),                    // 9
    create("m20260515_161849_create_table_f_client", f_client),                          // 10
    create("m20260514112920_create_vtq_auth_session",
           vtq_auth_session),                                     // 11
    create("m20260514112921_create_vtq_cashops", vtq_cashops),    // 12
    create("m20260514112922_create_vtq_comptet", vtq_comptet),    // 13
    create("m20260514112923_create_vtq_giftcard", vtq_giftcard),  // 14
    create("m20260514112924_create_vtq_jet", vtq_jet),            // 15
    create("m20260514112925_create_vtq_tickcurrentpiece", vtq_tickcurrentpiece,
           MigrationModule::Drop::IfExists,
           MigrationModule::Shape::TickCurrentPieceV73),                // 16
    create("m20260514112930_create_vtq_zlog", vtq_zlog),                // 17
    create("m20260514112931_create_vtq_zticktrace", vtq_zticktrace),    // 18
    create("m20260514112939_create_f_collaborateur", f_collaborateur),  // 19
    create("m20260514112940_create_f_comptea", f_comptea),              // 20
    create("m20260514112941_create_f_condition", f_condition),          // 21
    create("m20260514112942_create_f_depot", f_depot),                  // 22
    create("m20260514112943_create_f_famclient", f_famclient),          // 23
    create("m20260514112944_create_f_famcompta", f_famcompta),          // 24
    create("m20260514112945_create_f_famtarif", f_famtarif),            // 25
    create("m20260514112946_create_f_famtarifqte", f_famtarifqte),      // 26
    create("m20260514112948_create_f_journaux", f_journaux),            // 27
    create("m20260514112949_create_f_modele", f_modele),                // 28
    create("m20260514112950_create_f_nomenclat", f_nomenclat),          // 29
    create("m20260514112951_create_f_tarif", f_tarif),                  // 30
    create("m20260514112952_create_f_tarifcond", f_tarifcond),          // 31
    create("m20260514112953_create_f_tarifgam", f_tarifgam),            // 32
    create("m20260514112954_create_f_tarifqte", f_tarifqte),            // 33
    create("m20260514112955_create_f_tarifselect", f_tarifselect),      // 34
    create("m20260514112956_create_f_taxe", f_taxe),                    // 35
    create("m20260514112957_create_fn_params", fn_params),              // 36
    create("m20260514112959_create_p_devise", p_devise),                // 37
    create("m20260514113000_create_p_dossier", p_dossier),              // 38
    create("m20260514113001_create_p_modele_impression",
           p_modele_impression),                                    // 39
    create("m20260514113002_create_p_params", p_params),            // 40
    create("m20260514113003_create_p_reglement", p_reglement),      // 41
    create("m20260514113004_create_p_souchevente", p_souchevente),  // 42
    create("m20260514113005_create_panel_params", panel_params),    // 43
    create("m20260514113006_create_remdocs_acomptes_clients",
           remdocs_acomptes_clients),  // 44
    create("m20260514113007_create_remdocs_reglements_clients",
           remdocs_reglements_clients),  // 45
    create("m20260514113008_create_remdocs_reglements_documents",
           remdocs_reglements_documents),                   // 46
    create("m20260514113009_create_vx_params", vx_params),  // 47
    add_column("m20260521_161000_alter_table_pdevice_add_column_caisse_session_ouverture_fh_utc",
               pdevice,
               "CAISSE_SESSION_OUVERTURE_FH_UTC"),  // 48
    add_column("m20260610_102500_alter_table_pdevice_add_column_caisse_session_cloture_fh_utc",
               pdevice,
               "CAISSE_SESSION_CLOTURE_FH_UTC"),  // 49
    add_column("m20260610_102500_alter_table_pdevice_add_column_cloture_decompte_fond_caisse_items",
               pdevice, "CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS"),  // 50
    add_column("m20260610_102500_alter_table_pdevice_add_column_session_cloture_solde_fond_caisse",
               pdevice, "CLOTURE_SOLDE_FOND_CAISSE"),  // 51
};

}  // namespace

// Callers get a read-only view of the static array, not a copy, in run order.
std::span<const MigrationModule> modules() { return kModules; }

std::expected<void, db::DbErr> run_migrations(SchemaManager& manager) {
    return run_modules(manager, modules());
}

}  // namespace vtq::migrations::v7_3
