/*
 * Holds the expected names as compile-time arrays of string views over literals, so reading them
 * needs no set-up and no database. A name's place in its array is its place in the run, counted
 * from 1 in the tests' remarks and from 0 in their code. The arrays are `inline`, so each test
 * source that includes them shares one definition.
 */
#pragma once
// The module names of the two migration lists, as the documents list them; the lists in src/
// must hold exactly these, in this order.
#include <string_view>

namespace vtq::migrations::testing {

// The module names of the two lists, in run order.
inline constexpr std::string_view kV72ModuleNames[] = {
    "m20260202_164658_create_vtq_tickentete",
    "m20260206_123601_create_vtq_tickligne",
    "m20260206_123622_create_vtq_tickreglement",
    "m20260218_123903_create_vtq_tickduplicata",
    "m20260225_093116_create_pdevice_table",
    "m20260304_143245_create_app_params_table",
    "m20260304_162700_alter_pdevice_table_add_run_only_on_device_columns",
    "m20260304_171200_alter_pdevice_table_add_device_id_allowed_columns",
    "m20260305_125000_create_vtq_tickcurrentpiece_table",
};

// The order is not that of the stamps, so sorting would break it: the m20260515 names at positions
// 3 to 10 come before the m20260514112920 group. Stamps also repeat, as in the first two names, so
// only the whole name identifies a module. The rerun tests pick modules by number: F_DEPOT is
// position 22, index 21, and the last four names, 48 to 51, add columns to P_DEVICE. A name
// inserted earlier shifts all of these. VTQ_TICKCURRENTPIECE is created in both lists, so position
// 16 normally meets an existing table and must succeed.
inline constexpr std::string_view kV73ModuleNames[] = {
    "m20260514_114300_alter_table_appparams_add_column_appversion",
    "m20260514_114300_alter_table_vtqtickligne_alter_column_dlqte",
    "m20260515_145500_create_table_cbsyslibre",
    "m20260515_152054_create_table_f_artclient",
    "m20260515_161541_create_table_f_artcompta",
    "m20260515_161711_create_table_f_artenumref",
    "m20260515_161729_create_table_f_artgamme",
    "m20260515_161752_create_table_f_article",
    "m20260515_161824_create_table_f_artmodele",
    "m20260515_161849_create_table_f_client",
    "m20260514112920_create_vtq_auth_session",
    "m20260514112921_create_vtq_cashops",
    "m20260514112922_create_vtq_comptet",
    "m20260514112923_create_vtq_giftcard",
    "m20260514112924_create_vtq_jet",
    "m20260514112925_create_vtq_tickcurrentpiece",
    "m20260514112930_create_vtq_zlog",
    "m20260514112931_create_vtq_zticktrace",
    "m20260514112939_create_f_collaborateur",
    "m20260514112940_create_f_comptea",
    "m20260514112941_create_f_condition",
    "m20260514112942_create_f_depot",
    "m20260514112943_create_f_famclient",
    "m20260514112944_create_f_famcompta",
    "m20260514112945_create_f_famtarif",
    "m20260514112946_create_f_famtarifqte",
    "m20260514112948_create_f_journaux",
    "m20260514112949_create_f_modele",
    "m20260514112950_create_f_nomenclat",
    "m20260514112951_create_f_tarif",
    "m20260514112952_create_f_tarifcond",
    "m20260514112953_create_f_tarifgam",
    "m20260514112954_create_f_tarifqte",
    "m20260514112955_create_f_tarifselect",
    "m20260514112956_create_f_taxe",
    "m20260514112957_create_fn_params",
    "m20260514112959_create_p_devise",
    "m20260514113000_create_p_dossier",
    "m20260514113001_create_p_modele_impression",
    "m20260514113002_create_p_params",
    "m20260514113003_create_p_reglement",
    "m20260514113004_create_p_souchevente",
    "m20260514113005_create_panel_params",
    "m20260514113006_create_remdocs_acomptes_clients",
    "m20260514113007_create_remdocs_reglements_clients",
    "m20260514113008_create_remdocs_reglements_documents",
    "m20260514113009_create_vx_params",
    "m20260521_161000_alter_table_pdevice_add_column_caisse_session_ouverture_fh_utc",
    "m20260610_102500_alter_table_pdevice_add_column_caisse_session_cloture_fh_utc",
    "m20260610_102500_alter_table_pdevice_add_column_cloture_decompte_fond_caisse_items",
    "m20260610_102500_alter_table_pdevice_add_column_session_cloture_solde_fond_caisse",
};

}  // namespace vtq::migrations::testing
