#include "datas/migrations/v7_3/v7_3.hpp"

#include "datas/migrations/schema_catalogue.hpp"

namespace vtq::migrations::v7_3 {

namespace {

using namespace schema;

constexpr MigrationModule create(std::string_view name, const TableDef& table,
                                 MigrationModule::Drop down = MigrationModule::Drop::IfExists) {
    return MigrationModule::create_table(name, table, down);
}
constexpr auto add_column = MigrationModule::add_column;
constexpr auto rebuild_tick_ligne = MigrationModule::rebuild_tick_ligne;

constexpr MigrationModule kModules[] = {
    add_column("m20260514_114300_alter_table_appparams_add_column_appversion", kAppParams,
               kAppParamsAppVersion),                                                    // 1
    rebuild_tick_ligne("m20260514_114300_alter_table_vtqtickligne_alter_column_dlqte"),  // 2
    create("m20260515_145500_create_table_cbsyslibre", kCbsyslibre),                     // 3
    create("m20260515_152054_create_table_f_artclient", kFArtclient),                    // 4
    create("m20260515_161541_create_table_f_artcompta", kFArtcompta),                    // 5
    create("m20260515_161711_create_table_f_artenumref", kFArtenumref),                  // 6
    create("m20260515_161729_create_table_f_artgamme", kFArtgamme),                      // 7
    create("m20260515_161752_create_table_f_article", kFArticle),                        // 8
    create("m20260515_161824_create_table_f_artmodele", kFArtmodele),                    // 9
    create("m20260515_161849_create_table_f_client", kFClient),                          // 10
    create("m20260514112920_create_vtq_auth_session",
           kVtqAuthSession),                                      // 11
    create("m20260514112921_create_vtq_cashops", kVtqCashops),    // 12
    create("m20260514112922_create_vtq_comptet", kVtqComptet),    // 13
    create("m20260514112923_create_vtq_giftcard", kVtqGiftcard),  // 14
    create("m20260514112924_create_vtq_jet", kVtqJet),            // 15
    create("m20260514112925_create_vtq_tickcurrentpiece",
           kVtqTickCurrentPieceV73),                                    // 16
    create("m20260514112930_create_vtq_zlog", kVtqZLog),                // 17
    create("m20260514112931_create_vtq_zticktrace", kVtqZTickTrace),    // 18
    create("m20260514112939_create_f_collaborateur", kFCollaborateur),  // 19
    create("m20260514112940_create_f_comptea", kFComptea),              // 20
    create("m20260514112941_create_f_condition", kFCondition),          // 21
    create("m20260514112942_create_f_depot", kFDepot),                  // 22
    create("m20260514112943_create_f_famclient", kFFamclient),          // 23
    create("m20260514112944_create_f_famcompta", kFFamcompta),          // 24
    create("m20260514112945_create_f_famtarif", kFFamtarif),            // 25
    create("m20260514112946_create_f_famtarifqte", kFFamtarifqte),      // 26
    create("m20260514112948_create_f_journaux", kFJournaux),            // 27
    create("m20260514112949_create_f_modele", kFModele),                // 28
    create("m20260514112950_create_f_nomenclat", kFNomenclat),          // 29
    create("m20260514112951_create_f_tarif", kFTarif),                  // 30
    create("m20260514112952_create_f_tarifcond", kFTarifcond),          // 31
    create("m20260514112953_create_f_tarifgam", kFTarifgam),            // 32
    create("m20260514112954_create_f_tarifqte", kFTarifqte),            // 33
    create("m20260514112955_create_f_tarifselect", kFTarifselect),      // 34
    create("m20260514112956_create_f_taxe", kFTaxe),                    // 35
    create("m20260514112957_create_fn_params", kFnParams),              // 36
    create("m20260514112959_create_p_devise", kPDevise),                // 37
    create("m20260514113000_create_p_dossier", kPDossier),              // 38
    create("m20260514113001_create_p_modele_impression",
           kPModeleImpression),                                     // 39
    create("m20260514113002_create_p_params", kPParams),            // 40
    create("m20260514113003_create_p_reglement", kPReglement),      // 41
    create("m20260514113004_create_p_souchevente", kPSouchevente),  // 42
    create("m20260514113005_create_panel_params", kPanelParams),    // 43
    create("m20260514113006_create_remdocs_acomptes_clients",
           kRemdocsAcomptesClients),  // 44
    create("m20260514113007_create_remdocs_reglements_clients",
           kRemdocsReglementsClients),  // 45
    create("m20260514113008_create_remdocs_reglements_documents",
           kRemdocsReglementsDocuments),                    // 46
    create("m20260514113009_create_vx_params", kVxParams),  // 47
    add_column("m20260521_161000_alter_table_pdevice_add_column_caisse_session_ouverture_fh_utc",
               kPDevice,
               kPDeviceCaisseSessionOuvertureFhUtc),  // 48
    add_column("m20260610_102500_alter_table_pdevice_add_column_caisse_session_cloture_fh_utc",
               kPDevice,
               kPDeviceCaisseSessionClotureFhUtc),  // 49
    add_column("m20260610_102500_alter_table_pdevice_add_column_cloture_decompte_fond_caisse_items",
               kPDevice, kPDeviceClotureDecompteFondCaisseItems),  // 50
    add_column("m20260610_102500_alter_table_pdevice_add_column_session_cloture_solde_fond_caisse",
               kPDevice, kPDeviceClotureSoldeFondCaisse),  // 51
};

}  // namespace

std::span<const MigrationModule> modules() { return kModules; }

std::expected<void, db::DbErr> run_migrations(SchemaManager& manager) {
    return run_modules(manager, modules());
}

}  // namespace vtq::migrations::v7_3
