/*
 * Describes SQLite table shapes as compile-time constants: a private column array per shape,
 * wrapped in a TableDef that pairs it with the SQL table name. The ColumnDef constants at the end
 * describe columns that join P_DEVICE and APP_PARAMS after creation. An entry gives name, type,
 * nullability and an optional default, and its place in the array is its place in the table.
 * VTQ_TICKLIGNE and VTQ_TICKCURRENTPIECE have two shapes each, so the C++ constant, not the SQL
 * name, tells which is meant. Editing a list changes nothing in a database that already has the
 * table.
 */
#include "datas/migrations/schema_catalogue.hpp"

namespace vtq::migrations::schema {

namespace {

// A NOT NULL column without a default must get a value from each insert, since SQLite refuses a
// missing value as well as a NULL one. Adding such a column to a list therefore means changing the
// code that inserts into the table too.
constexpr auto kNotNull = Nullability::NotNull;
// The column may hold NULL, so a reader has to tell an absent value from zero or an empty text.
constexpr auto kNull = Nullability::Null;
// For a column whose nullability is left open, which in SQLite lets it take NULL. Only DL_TIMBRE,
// DL_REMISEG and NBLIGNES_SOUSTOTAL use it, in both shapes of the line table, and each also has
// the zero default.
constexpr auto kUnstated = Nullability::Unstated;
// SQLite applies a default only when the insert leaves the column out; a NULL given explicitly is
// not replaced. With kNotNull and kZero together, omitting the column stores 0 while passing NULL
// fails.
constexpr auto kZero = Default::Zero;
// The same rule for text: an omitted column gets the empty text, which is not NULL, so a query
// with IS NULL does not find those rows.
constexpr auto kEmptyText = Default::EmptyText;

// One column list per table, in the order in which the lists create the tables, key first.

constexpr ColumnDef kVtqTickEnteteColumns[] = {
    {"ID", kInteger, kNotNull},
    {"MD_DOGID", varchar(36), kNull},
    {"MD_SITEGID", varchar(36), kNotNull},
    {"MD_SITE", varchar(255), kNotNull},
    {"MD_CAISSE", varchar(36), kNotNull},
    {"MD_CAISSE_LIB", varchar(255), kNotNull},
    {"MD_CAISSIERGID", varchar(36), kNotNull},
    {"MD_CAISSIER", varchar(36), kNotNull},
    {"MD_CAISSIER_LIB", varchar(255), kNotNull},
    {"MD_CAISSE_SESSION", varchar(36), kNotNull},
    {"MD_LOCALGID", varchar(36), kNotNull},
    {"MD_DATE_CREATION", varchar(50), kNotNull},
    {"MD_CBMARQ", kInteger, kNotNull},
    {"DO_PIECE", varchar(100), kNotNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNotNull},
    {"DO_DATE", varchar(50), kNotNull},
    {"DO_DATE_UTC", varchar(50), kNotNull},
    {"CO_NO", kInteger, kNotNull},
    {"CO_LIB", varchar(255), kNull},
    {"DO_DEVISE", kInteger, kNotNull, kZero},
    {"DO_DEVISELIB", varchar(50), kNotNull},
    {"DO_DEVISE_FORMAT", varchar(50), kNotNull},
    {"DO_DEVISE_INV", kInteger, kNotNull, kZero},
    {"DO_COURS", kReal, kNotNull, kZero},
    {"DO_REF", varchar(100), kNotNull, kEmptyText},
    {"DO_COORD02", varchar(100), kNotNull, kEmptyText},
    {"DO_COORD03", varchar(100), kNotNull, kEmptyText},
    {"DO_COORD04", varchar(100), kNotNull, kEmptyText},
    {"DO_TIERS", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(255), kNotNull},
    {"CT_TAUX01", kReal, kNull},
    {"DO_REM_CONFLICT_MODE", kReal, kNotNull},
    {"DO_TOTALHT", kReal, kNotNull, kZero},
    {"DO_TOTALHTNET", kReal, kNotNull, kZero},
    {"DO_TOTALTTC", kReal, kNotNull, kZero},
    {"DO_TOTALTTC_P", kReal, kNull},
    {"DO_SOLDETTC", kReal, kNotNull, kZero},
    {"DO_NETAPAYER", kReal, kNotNull, kZero},
    {"DO_MONTANTREGLE", kReal, kNotNull, kZero},
    {"DO_TAXES", kReal, kNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull},
    {"ZSYNCUP_STATUS", varchar(50), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(255), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(50), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(36), kNotNull},
    {"ZTICKET_STATUS", kInteger, kNotNull},
    {"ZSTORAGE_MODE", kInteger, kNotNull},
    {"LC_CARTE_NUM", varchar(100), kNotNull},
    {"DE_NO", kInteger, kNotNull},
    {"DE_INTITULE", varchar(255), kNotNull},
    {"DO_SOUCHE", kInteger, kNotNull},
    {"DO_SOUCHELIB", varchar(255), kNull},
    {"CA_NUM", varchar(100), kNull},
    {"CA_INTITULE", varchar(255), kNull},
    {"DO_PRINT_NB", kInteger, kNotNull},
    {"DO_PRINT_AT", varchar(50), kNull},
    {"DO_PRINT_LAST", varchar(50), kNull},
    {"DO_EMAIL_NB", kInteger, kNotNull},
    {"DO_EMAIL_AT", varchar(50), kNull},
    {"DO_EMAIL_LAST", varchar(50), kNull},
    {"DO_EMAIL_1", varchar(255), kNull},
    {"DO_EMAIL_2", varchar(255), kNull},
    {"DO_EMAIL_3", varchar(255), kNull},
    {"CL_EXTRAS", kText, kNull},
    {"DO_TYPE_OP", varchar(50), kNull},
    {"DO_NB_LIGNES", kInteger, kNull},
    {"DO_TOT_QTE", kReal, kNull},
    {"VTQ_APP_VERSION", varchar(50), kNull},
    {"DO_PIECE_INTERNAL_PREVIOUS", varchar(100), kNull},
    {"DO_SIGNATURE_OFFLINE", kInteger, kNull},
    {"DO_SIGNATURE_REPORT", kInteger, kNull},
    {"DO_SIGNATURE", varchar(500), kNull},
    {"DO_SIGNATURE_DATETIME", varchar(50), kNull},
    {"DO_SIGNATURE_PREVIOUS", varchar(500), kNull},
    {"DO_TAXE_ITEMS_JSON", kText, kNull},
    {"DO_SIGNATURE_DATA", kText, kNull},
    {"DO_RG_ESP_RECU_TOT", kReal, kNull},
    {"DO_RG_ESP_RENDU_TOT", kReal, kNull},
    {"DO_RG_MONTANTECART", kReal, kNull},
    {"DO_MONTANTREGLE_F", kReal, kNull},
    {"DO_MOREPARAMS_JSON", kText, kNull},
    {"DO_DATEDEBUT", varchar(50), kNull},
    {"DO_DATEFIN", varchar(50), kNull},
    {"DO_REMISE_MT", kReal, kNull},
    {"ZSYNCAGENTUP_FLAG", kInteger, kNull, kZero},
    {"ZSYNCAGENTUP_STATUS", varchar(100), kNull},
    {"ZSYNCAGENTUP_ERROR_MESSAGE", varchar(255), kNull},
    {"ZSYNCAGENTUP_DATETIME", varchar(50), kNull},
    {"ZSYNCAGENTUP_FEEDID", varchar(36), kNull},
};

// DL_QTE is an integer here; the v7_3 rebuild makes it real.
constexpr ColumnDef kVtqTickLigneColumns[] = {
    {"ID", kInteger, kNotNull},
    {"MD_DOGID", varchar(36), kNull},
    {"PK_ID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(36), kNotNull},
    {"MD_SITE", varchar(36), kNotNull},
    {"MD_CAISSE", varchar(36), kNotNull},
    {"MD_CAISSIERGID", varchar(36), kNotNull},
    {"MD_CAISSIER", varchar(36), kNotNull},
    {"MD_CAISSE_SESSION", varchar(36), kNotNull},
    {"MD_LOCALGID", varchar(36), kNotNull},
    {"MD_DATE_CREATION", varchar(100), kNotNull},
    {"MD_CBMARQ", kInteger, kNotNull},
    {"DL_NO", kInteger, kNotNull},
    {"DO_PIECE", varchar(100), kNotNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNotNull},
    {"DL_LIGNE", kInteger, kNotNull},
    {"DE_NO", kInteger, kNotNull},
    {"DE_INTITULE", varchar(255), kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"FA_CODEFAMILLE", varchar(100), kNotNull, kEmptyText},
    {"AR_REFCOMPOSE", varchar(100), kNotNull, kEmptyText},
    {"DL_DESIGN", varchar(255), kNotNull},
    {"AG_NO1", kInteger, kNotNull},
    {"AG_NO1LIB", varchar(100), kNotNull, kEmptyText},
    {"AG_NO2", kInteger, kNotNull},
    {"AG_NO2LIB", varchar(100), kNotNull, kEmptyText},
    {"AR_SUIVISTOCK", kInteger, kNotNull},
    {"LS_NOSERIE", varchar(100), kNotNull},
    {"LS_COMPLEMENT", varchar(100), kNotNull},
    {"LS_PEREMPTION", varchar(100), kNull},
    {"LS_FABRICATION", varchar(100), kNull},
    {"LS_QTE", kReal, kNotNull},
    {"DL_QTE", kInteger, kNotNull},
    {"DL_PRIXUNITAIRE", kReal, kNotNull},
    {"DL_PRIXUNITAIRE_NC", kReal, kNotNull},
    {"DL_REMISE01REM_VALEUR", kReal, kNotNull},
    {"DL_REMISE01REM_TYPE", kInteger, kNotNull},
    {"DL_REMISE02REM_VALEUR", kReal, kNotNull},
    {"DL_REMISE02REM_TYPE", kInteger, kNotNull},
    {"DL_REMISE03REM_VALEUR", kReal, kNotNull},
    {"DL_REMISE03REM_TYPE", kInteger, kNotNull},
    {"DL_REMISE_LIB", varchar(100), kNull},
    {"DL_REMISE_MT", kReal, kNull},
    {"DL_TAXE1", kReal, kNotNull},
    {"DL_CODETAXE1", varchar(100), kNotNull},
    {"DL_TYPETAUX1", kInteger, kNotNull},
    {"DL_TYPETAXE1", kInteger, kNotNull},
    {"DL_TAXE2", kReal, kNotNull},
    {"DL_CODETAXE2", varchar(100), kNotNull},
    {"DL_TYPETAUX2", kInteger, kNotNull},
    {"DL_TYPETAXE2", kInteger, kNotNull},
    {"DL_TAXE3", kReal, kNotNull},
    {"DL_CODETAXE3", varchar(100), kNotNull},
    {"DL_TYPETAUX3", kInteger, kNotNull},
    {"DL_TYPETAXE3", kInteger, kNotNull},
    {"EU_QTE", kReal, kNotNull},
    {"EU_ENUMERE", varchar(100), kNotNull},
    {"DL_TTC", kInteger, kNotNull, kZero},
    {"DL_PUTTC", kReal, kNotNull, kZero},
    {"DL_PUTTC_NC", kReal, kNotNull, kZero},
    {"DL_MONTANTHT", kReal, kNotNull, kZero},
    {"DL_MONTANTTTC", kReal, kNotNull, kZero},
    {"DL_MONTANTTTC_AVANTREMISE", kReal, kNotNull, kZero},
    {"DL_VALORISE", kInteger, kNotNull, kZero},
    {"DL_TIMBRE", kInteger, kUnstated, kZero},
    {"DL_REMISEG", kInteger, kUnstated, kZero},
    {"DL_NOSOUSTOTAL", kInteger, kNotNull, kZero},
    {"EST_SOUSTOTAL", kInteger, kNotNull, kZero},
    {"NBLIGNES_SOUSTOTAL", kInteger, kUnstated, kZero},
    {"DL_LCREC", kInteger, kNotNull},
    {"DL_LCREC_DATE", varchar(100), kNull},
    {"LC_REC_PTS_NB", kReal, kNotNull},
    {"LC_PG_GID", varchar(36), kNull},
    {"LC_REC_GID", varchar(36), kNull},
    {"LC_REC_TYPE", kInteger, kNotNull},
    {"DL_GIFTCARD", kInteger, kNotNull},
    {"DL_GF_CARTE_NUM", varchar(100), kNull},
    {"DL_GF_CARTE_DESIGNATION", varchar(100), kNull},
    {"DL_GF_C_TOTAL_TTC_INIT", kReal, kNotNull},
    {"DL_GF_DATE_DEBUT", varchar(100), kNull},
    {"DL_GF_DATE_EXP", varchar(100), kNull},
    {"CL_EXTRAS", kText, kNull},
    {"Z_CHECKED", kInteger, kNotNull, kZero},
};

// PK_ID stands before MD_DOGID here but after it in VTQ_TICKLIGNE, so the two tables do not share
// column positions. N_DEVISE is real in this table, while the column of that name in F_CLIENT is
// an integer. Leaving N_DEVISE out of an insert stores 0, but leaving out its neighbour
// N_DEVISE_ENABLE fails, since that one has no default. The nine columns from RG_REFERENCE to the
// end are nullable, so amounts such as RG_ECART need a NULL check before arithmetic: in SQL, 5 +
// NULL is NULL.
constexpr ColumnDef kVtqTickReglementColumns[] = {
    {"ID", kInteger, kNotNull},
    {"PK_ID", varchar(100), kNotNull},
    {"MD_DOGID", varchar(36), kNull},
    {"MD_SITEGID", varchar(36), kNotNull},
    {"MD_SITE", varchar(36), kNotNull},
    {"MD_CAISSE", varchar(36), kNotNull},
    {"MD_CAISSIERGID", varchar(36), kNotNull},
    {"MD_CAISSIER", varchar(36), kNotNull},
    {"MD_CAISSE_SESSION", varchar(36), kNotNull},
    {"MD_LOCALGID", varchar(36), kNotNull},
    {"MD_DATE_CREATION", varchar(100), kNotNull},
    {"MD_CBMARQ", kInteger, kNotNull},
    {"RG_NO_INTERNAL", kInteger, kNotNull},
    {"DO_PIECE", varchar(100), kNotNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNotNull},
    {"RG_DATE", varchar(100), kNotNull},
    {"N_REGLEMENT_MODE", varchar(100), kNotNull, kEmptyText},
    {"N_REGLEMENT", varchar(100), kNotNull},
    {"N_REGLEMENTLIB", varchar(100), kNotNull},
    {"RG_MONTANT", kReal, kNotNull, kZero},
    {"RG_PROV", kReal, kNotNull, kZero},
    {"N_DEVISE_ENABLE", kInteger, kNotNull},
    {"N_DEVISE", kReal, kNotNull, kZero},
    {"N_DEVISE_LIB", varchar(100), kNotNull},
    {"RG_MONTANTDEV", kReal, kNotNull, kZero},
    {"RG_COURS", kReal, kNotNull, kZero},
    {"RG_REFERENCE", varchar(100), kNull},
    {"RG_ECART", kReal, kNull},
    {"JO_NUMECART", varchar(100), kNull},
    {"CG_NUMECART", varchar(100), kNull},
    {"RG_MONTANTECART", kReal, kNull},
    {"RG_MONTANTECART_F", kReal, kNull},
    {"RG_ESP_RECU", kReal, kNull},
    {"RG_ESP_RENDU", kReal, kNull},
    {"RG_MONTANT_F", kReal, kNull},
};

// MD_CAISSIER may be NULL here although MD_CAISSIERGID and MD_CAISSIER_LIB on either side may not,
// and although VTQ_TICKENTETE requires it. DO_TYPE_OP goes the other way: required here, nullable
// in VTQ_TICKENTETE, so a value copied from there has to be checked first. The DUP_SIGNATURE
// columns all accept NULL, so a row can be stored without a signature. ZSYNCUP_FLAG starts at 0
// when omitted, but the four ZSYNCUP texts after it have no default and must be given.
constexpr ColumnDef kVtqTickDuplicataColumns[] = {
    {"ID", kInteger, kNotNull},
    {"DUP_PIECE_INTERNAL", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(36), kNotNull},
    {"MD_CAISSE", varchar(36), kNotNull},
    {"MD_CAISSE_LIB", varchar(255), kNotNull},
    {"MD_CAISSIERGID", varchar(36), kNotNull},
    {"MD_CAISSIER", varchar(36), kNull},
    {"MD_CAISSIER_LIB", varchar(255), kNotNull},
    {"MD_CAISSE_SESSION", varchar(36), kNotNull},
    {"MD_LOCALGID", varchar(36), kNotNull},
    {"MD_DATE_CREATION", varchar(50), kNotNull},
    {"DUP_DATE", varchar(50), kNotNull},
    {"DUP_DATE_UTC", varchar(50), kNotNull},
    {"DUP_NUMIMP", kInteger, kNotNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNotNull},
    {"DO_TYPE_OP", varchar(100), kNotNull},
    {"DO_DATE", varchar(50), kNotNull},
    {"DUP_MOTIF", kInteger, kNotNull},
    {"DUP_MOTIF_LIB", varchar(100), kNull},
    {"DUP_MOTIF_AUTRE", varchar(255), kNull},
    {"VTQ_APP_VERSION", varchar(100), kNull},
    {"DUP_PIECE_INTERNAL_PREVIOUS", varchar(100), kNull},
    {"DUP_SIGNATURE_OFFLINE", kInteger, kNull},
    {"DUP_SIGNATURE_DATETIME", varchar(50), kNull},
    {"DUP_SIGNATURE_REPORT", kInteger, kNull},
    {"DUP_SIGNATURE", varchar(500), kNull},
    {"DUP_SIGNATURE_PREVIOUS", varchar(500), kNull},
    {"DUP_SIGNATURE_DATA", kText, kNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(50), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(255), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(50), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(36), kNotNull},
};

// The six columns that the lists add later follow these 32 at the end of the table.
constexpr ColumnDef kPDeviceColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CAISSEGID", varchar(36), kNull},
    {"CAISSE", varchar(255), kNull},
    {"C_NO", varchar(100), kNull},
    {"C_DENOMINATION", varchar(255), kNull},
    {"C_COMPTOIR_CTNUM", varchar(255), kNull},
    {"C_DO_SOUCHE", kInteger, kNull},
    {"C_N_ANALYTIQUE", kInteger, kNull},
    {"C_CA_NUM", varchar(255), kNull},
    {"C_SUPERVISEURS_IDS", varchar(255), kNull},
    {"C_CO_NO_MODE", kInteger, kNull},
    {"C_CO_NO", kInteger, kNull},
    {"VTQ_AGENT_REQUIRED", kInteger, kNull},
    {"DEVICES_SUPERVISEURS", varchar(255), kNull},
    {"SITE_SESSION", varchar(255), kNull},
    {"SITE_SESSION_ETAT", kInteger, kNull},
    {"SESSION_TEST_ENV", kInteger, kNull},
    {"SESSION_TEST_CODE", varchar(255), kNull},
    {"SITE_SESSION_OUVERTURE", varchar(255), kNull},
    {"SITE_SESSION_CLOTURE", varchar(255), kNull},
    {"CAISSE_SESSION_ETAT", kInteger, kNull},
    {"CAISSE_SESSION_OUVERTURE", varchar(255), kNull},
    {"CAISSE_SESSION_CLOTURE", varchar(255), kNull},
    {"CAISSE_SESSION", varchar(255), kNull},
    {"CAISSE_SESSION_OUVERTURE_PAR_LOCALGID", varchar(36), kNull},
    {"CAISSE_SESSION_OUVERTURE_FOND_CAISSE", kReal, kNull},
    {"CAISSE_SESSION_CLOTURE_SOLDE_THEORIQUE", kReal, kNull},
    {"CAISSE_SESSION_CLOTURE_SOLDE_CAISSE", kReal, kNull},
    {"CAISSE_SESSION_CLOTURE_SOLDE_ECART", kReal, kNull},
    {"CAISSE_SESSION_OFFLINE_TRRSA_PK", varchar(255), kNull},
    {"LASTSEQ_TICKET", kInteger, kNull},
    {"LASTSEQ_DUPLICATA", kInteger, kNull},
};

// APP_VERSION comes later, from v7_3.
constexpr ColumnDef kAppParamsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"DEVICE_ID", varchar(36), kNull},
    {"DATE_CREATION", varchar(30), kNull},
};

// An integer ID beside a separate PK_ID, with every column but ID nullable. The v7_3 creation
// leaves an existing table alone, so a database that got this shape keeps its seven columns, while
// one without it gets the six of the v7_3 shape. Code that uses the table has to cope with both:
// PK_ID may not exist, and ID may be a text.
constexpr ColumnDef kVtqTickCurrentPieceV72Columns[] = {
    {"ID", kInteger, kNotNull},         {"PK_ID", varchar(100), kNull},
    {"MD_SITEGID", varchar(36), kNull}, {"MD_SITE", varchar(100), kNull},
    {"MD_CAISSE", varchar(100), kNull}, {"MD_CAISSE_SESSION", varchar(100), kNull},
    {"DC_PIECE", varchar(100), kNull},
};

// The line table after the v7_3 rebuild: the same names in the same order, DL_QTE real, every
// column but the key nullable, and only the three defaults of the unstated columns left.
constexpr ColumnDef kVtqTickLigneRebuiltColumns[] = {
    {"ID", kInteger, kNotNull},
    {"MD_DOGID", varchar(36), kNull},
    {"PK_ID", varchar(100), kNull},
    {"MD_SITEGID", varchar(36), kNull},
    {"MD_SITE", varchar(36), kNull},
    {"MD_CAISSE", varchar(36), kNull},
    {"MD_CAISSIERGID", varchar(36), kNull},
    {"MD_CAISSIER", varchar(36), kNull},
    {"MD_CAISSE_SESSION", varchar(36), kNull},
    {"MD_LOCALGID", varchar(36), kNull},
    {"MD_DATE_CREATION", varchar(100), kNull},
    {"MD_CBMARQ", kInteger, kNull},
    {"DL_NO", kInteger, kNull},
    {"DO_PIECE", varchar(100), kNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNull},
    {"DL_LIGNE", kInteger, kNull},
    {"DE_NO", kInteger, kNull},
    {"DE_INTITULE", varchar(255), kNull},
    {"AR_REF", varchar(100), kNull},
    {"FA_CODEFAMILLE", varchar(100), kNull},
    {"AR_REFCOMPOSE", varchar(100), kNull},
    {"DL_DESIGN", varchar(255), kNull},
    {"AG_NO1", kInteger, kNull},
    {"AG_NO1LIB", varchar(100), kNull},
    {"AG_NO2", kInteger, kNull},
    {"AG_NO2LIB", varchar(100), kNull},
    {"AR_SUIVISTOCK", kInteger, kNull},
    {"LS_NOSERIE", varchar(100), kNull},
    {"LS_COMPLEMENT", varchar(100), kNull},
    {"LS_PEREMPTION", varchar(100), kNull},
    {"LS_FABRICATION", varchar(100), kNull},
    {"LS_QTE", kReal, kNull},
    {"DL_QTE", kReal, kNull},
    {"DL_PRIXUNITAIRE", kReal, kNull},
    {"DL_PRIXUNITAIRE_NC", kReal, kNull},
    {"DL_REMISE01REM_VALEUR", kReal, kNull},
    {"DL_REMISE01REM_TYPE", kInteger, kNull},
    {"DL_REMISE02REM_VALEUR", kReal, kNull},
    {"DL_REMISE02REM_TYPE", kInteger, kNull},
    {"DL_REMISE03REM_VALEUR", kReal, kNull},
    {"DL_REMISE03REM_TYPE", kInteger, kNull},
    {"DL_REMISE_LIB", varchar(100), kNull},
    {"DL_REMISE_MT", kReal, kNull},
    {"DL_TAXE1", kReal, kNull},
    {"DL_CODETAXE1", varchar(100), kNull},
    {"DL_TYPETAUX1", kInteger, kNull},
    {"DL_TYPETAXE1", kInteger, kNull},
    {"DL_TAXE2", kReal, kNull},
    {"DL_CODETAXE2", varchar(100), kNull},
    {"DL_TYPETAUX2", kInteger, kNull},
    {"DL_TYPETAXE2", kInteger, kNull},
    {"DL_TAXE3", kReal, kNull},
    {"DL_CODETAXE3", varchar(100), kNull},
    {"DL_TYPETAUX3", kInteger, kNull},
    {"DL_TYPETAXE3", kInteger, kNull},
    {"EU_QTE", kReal, kNull},
    {"EU_ENUMERE", varchar(100), kNull},
    {"DL_TTC", kInteger, kNull},
    {"DL_PUTTC", kReal, kNull},
    {"DL_PUTTC_NC", kReal, kNull},
    {"DL_MONTANTHT", kReal, kNull},
    {"DL_MONTANTTTC", kReal, kNull},
    {"DL_MONTANTTTC_AVANTREMISE", kReal, kNull},
    {"DL_VALORISE", kInteger, kNull},
    {"DL_TIMBRE", kInteger, kUnstated, kZero},
    {"DL_REMISEG", kInteger, kUnstated, kZero},
    {"DL_NOSOUSTOTAL", kInteger, kNull},
    {"EST_SOUSTOTAL", kInteger, kNull},
    {"NBLIGNES_SOUSTOTAL", kInteger, kUnstated, kZero},
    {"DL_LCREC", kInteger, kNull},
    {"DL_LCREC_DATE", varchar(100), kNull},
    {"LC_REC_PTS_NB", kReal, kNull},
    {"LC_PG_GID", varchar(36), kNull},
    {"LC_REC_GID", varchar(36), kNull},
    {"LC_REC_TYPE", kInteger, kNull},
    {"DL_GIFTCARD", kInteger, kNull},
    {"DL_GF_CARTE_NUM", varchar(100), kNull},
    {"DL_GF_CARTE_DESIGNATION", varchar(100), kNull},
    {"DL_GF_C_TOTAL_TTC_INIT", kReal, kNull},
    {"DL_GF_DATE_DEBUT", varchar(100), kNull},
    {"DL_GF_DATE_EXP", varchar(100), kNull},
    {"CL_EXTRAS", kText, kNull},
    {"Z_CHECKED", kInteger, kNull},
};

// Only CB_FORMULE may be NULL. Its length of 1024 is a declaration and no limit, because SQLite
// does not enforce the length of a varchar; a caller that needs the limit must check it before the
// insert.
constexpr ColumnDef kCbsyslibreColumns[] = {
    {"ID", kInteger, kNotNull},           {"CB_FILE", varchar(128), kNotNull},
    {"CB_NAME", varchar(128), kNotNull},  {"CB_POS", kInteger, kNotNull},
    {"CB_TYPE", kInteger, kNotNull},      {"CB_LEN", kInteger, kNotNull},
    {"CB_FORMULE", varchar(1024), kNull},
};

// None of the 14 columns accepts NULL and none has a default, so an insert that leaves out a
// single one fails. AC_PRIXTTC is an integer although the neighbouring AC_PRIXVEN is real, so the
// two are not read with the same type.
constexpr ColumnDef kFArtclientColumns[] = {
    {"ID", kInteger, kNotNull},         {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull}, {"AC_CATEGORIE", kInteger, kNotNull},
    {"AC_PRIXVEN", kReal, kNotNull},    {"AC_COEF", kReal, kNotNull},
    {"AC_PRIXTTC", kInteger, kNotNull}, {"AC_ARRONDI", kInteger, kNotNull},
    {"CT_NUM", varchar(100), kNotNull}, {"AC_REMISE", kReal, kNotNull},
    {"AC_CALCUL", kInteger, kNotNull},  {"AC_TYPEREM", kInteger, kNotNull},
    {"AC_QTEMONT", kInteger, kNotNull}, {"AC_REFCLIENT", varchar(100), kNotNull},
};

// Four leading columns, then three groups of five: code, label, rate, TYPETAXE, TYPETAUX. Group n
// starts at column 5 * n counted from 1, so DL_CODETAXE3 is column 15. VTQ_TICKLIGNE orders its
// groups differently, as DL_TAXE, DL_CODETAXE, DL_TYPETAUX, DL_TYPETAXE, and has no label. Copy
// between the two by name: by position, the two integer TYPE columns would change places without
// any type error.
constexpr ColumnDef kFArtcomptaColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"N_CATCOMPTA", kInteger, kNotNull},
    {"DL_CODETAXE1", varchar(100), kNotNull},
    {"DL_LIBTAXE1", varchar(100), kNotNull},
    {"DL_TAXE1", kReal, kNotNull},
    {"DL_TYPETAXE1", kInteger, kNotNull},
    {"DL_TYPETAUX1", kInteger, kNotNull},
    {"DL_CODETAXE2", varchar(100), kNotNull},
    {"DL_LIBTAXE2", varchar(100), kNotNull},
    {"DL_TAXE2", kReal, kNotNull},
    {"DL_TYPETAXE2", kInteger, kNotNull},
    {"DL_TYPETAUX2", kInteger, kNotNull},
    {"DL_CODETAXE3", varchar(100), kNotNull},
    {"DL_LIBTAXE3", varchar(100), kNotNull},
    {"DL_TAXE3", kReal, kNotNull},
    {"DL_TYPETAXE3", kInteger, kNotNull},
    {"DL_TYPETAUX3", kInteger, kNotNull},
};

// Both AG_NO pairs are required, so a row that uses only the first still needs values in AG_NO2
// and AG_NO2LIB. The three AE_ columns are nullable. A lookup by AE_CODEBARRE does not meet the
// rows where it is NULL, because in SQL a comparison with NULL is not true.
constexpr ColumnDef kFArtenumrefColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"AG_NO1", kInteger, kNotNull},
    {"AG_NO1LIB", varchar(100), kNotNull},
    {"AG_NO2", kInteger, kNotNull},
    {"AG_NO2LIB", varchar(100), kNotNull},
    {"AE_REF", varchar(100), kNull},
    {"AE_PRIXACH", kReal, kNull},
    {"AE_CODEBARRE", varchar(100), kNull},
};

// Has no CBMARQ, unlike F_ARTCLIENT, F_ARTCOMPTA and F_ARTENUMREF, so code that handles these
// tables alike cannot count on that column.
constexpr ColumnDef kFArtgammeColumns[] = {
    {"ID", kInteger, kNotNull},         {"AG_NO", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull}, {"EG_ENUMERE", varchar(100), kNotNull},
    {"AG_TYPE", kInteger, kNotNull},
};

// Nothing in the list declares AR_REF unique, so this shape alone does not stop two rows with the
// same reference. IS_HGLT and HGLT_IS_IMG must be given for each row, while the other HGLT_
// columns may stay NULL. The three totals ending in _TOT are required as well, but the two
// ITEMS_JSON texts beside them may be NULL: a total can therefore be present without its items,
// and a reader must not take the JSON for granted.
constexpr ColumnDef kFArticleColumns[] = {
    {"ID", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"AR_DESIGN", varchar(100), kNotNull},
    {"FA_FAMNV1", varchar(100), kNotNull},
    {"FA_FAMNV1LIB", varchar(100), kNotNull},
    {"FA_FAMNV2", varchar(100), kNotNull},
    {"FA_FAMNV2LIB", varchar(100), kNotNull},
    {"AR_SUIVISTOCKLIB", varchar(100), kNotNull},
    {"AR_TYPELIB", varchar(100), kNotNull},
    {"AR_NOMENCLLIB", varchar(100), kNotNull},
    {"AR_GAMME1", kInteger, kNotNull},
    {"AR_GAMME1LIB", varchar(100), kNotNull},
    {"AR_GAMME2", kInteger, kNotNull},
    {"AR_GAMME2LIB", varchar(100), kNotNull},
    {"AR_CAT1LIB", varchar(100), kNotNull},
    {"AR_CAT2LIB", varchar(100), kNotNull},
    {"AR_CAT3LIB", varchar(100), kNotNull},
    {"AR_CAT4LIB", varchar(100), kNotNull},
    {"AR_CONDITION", kInteger, kNotNull},
    {"AR_CONDITIONLIB", varchar(100), kNotNull},
    {"AR_PRIXVEN", kReal, kNotNull},
    {"AR_PRIXTTCLIB", varchar(100), kNotNull},
    {"AR_UNITEVEN", varchar(100), kNotNull},
    {"AR_CODEBARRE", varchar(100), kNotNull},
    {"AR_NOTIMP", kInteger, kNotNull},
    {"IS_HGLT", kInteger, kNotNull},
    {"HGLT_DESIGN", varchar(255), kNull},
    {"HGLT_COLOR", varchar(100), kNull},
    {"HGLT_ICON_BACKGROUND_COLOR", varchar(100), kNull},
    {"HGLT_ICON_COLOR", varchar(100), kNull},
    {"HGLT_ICON", varchar(100), kNull},
    {"HGLT_BACKGROUND_COLOR", varchar(100), kNull},
    {"HGLT_CSTM_CATEGORIE", varchar(255), kNull},
    {"HGLT_CSTM_SOUSCATEGORIE", varchar(255), kNull},
    {"HGLT_IS_IMG", kInteger, kNotNull},
    {"HGLT_IMG_DATA", varchar(500), kNull},
    {"ARTSTOCK_TOT", kReal, kNotNull},
    {"ARTVTEVTQ_TOT", kReal, kNotNull},
    {"STOCKESTIME_TOT", kReal, kNotNull},
    {"ARTSTOCK_ITEMS_JSON", kText, kNull},
    {"ARTVTEVTQ_ITEMS_JSON", kText, kNull},
    {"EXTRA", kText, kNull},
};

// MO_NO is also a column of F_MODELE, but no foreign key is described here, so a row may carry a
// number that F_MODELE does not have. A join has to allow for that.
constexpr ColumnDef kFArtmodeleColumns[] = {
    {"ID", kInteger, kNotNull},         {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull}, {"MO_NO", kInteger, kNotNull},
    {"AM_DOMAINE", kInteger, kNotNull},
};

// Some of the required texts default to empty and some have no default, and the two kinds are
// mixed: an insert that omits CT_EMAIL stores an empty text, while one that omits CT_TELECOPIE,
// CT_SITE, CT_CONTACT, CT_COMMENTAIRE, CT_LINKEDIN or CT_FACEBOOK fails. CO_NO may be NULL here
// but not in VTQ_TICKENTETE, so a value taken from a client needs a substitute before it goes into
// a ticket. CT_NUMPAYEUR and CA_NUM come after EXTRA, so EXTRA is not the last column.
constexpr ColumnDef kFClientColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CT_NUM", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(100), kNotNull},
    {"N_CATTARIF", kInteger, kNotNull},
    {"N_CATTARIFLIB", varchar(100), kNotNull, kEmptyText},
    {"N_CATCOMPTA", kInteger, kNotNull},
    {"N_CATCOMPTALIB", varchar(100), kNotNull, kEmptyText},
    {"N_DEVISE", kInteger, kNotNull},
    {"N_DEVISELIB", varchar(100), kNotNull, kEmptyText},
    {"N_DEVISE_COURS", kReal, kNotNull},
    {"N_DEVISE_FORMAT", varchar(100), kNotNull, kEmptyText},
    {"CT_CONTACT", varchar(100), kNotNull},
    {"CT_COMMENTAIRE", varchar(100), kNotNull},
    {"CT_IDENTIFIANT", varchar(100), kNotNull, kEmptyText},
    {"CT_APE", varchar(100), kNotNull, kEmptyText},
    {"CT_SIRET", varchar(100), kNotNull, kEmptyText},
    {"CT_TELEPHONE", varchar(100), kNotNull, kEmptyText},
    {"CT_TELECOPIE", varchar(100), kNotNull},
    {"CT_EMAIL", varchar(100), kNotNull, kEmptyText},
    {"CT_SITE", varchar(100), kNotNull},
    {"CT_LINKEDIN", varchar(100), kNotNull},
    {"CT_FACEBOOK", varchar(100), kNotNull},
    {"CT_ADRESSE", varchar(100), kNotNull, kEmptyText},
    {"CT_COMPLEMENT", varchar(100), kNotNull, kEmptyText},
    {"CT_VILLE", varchar(100), kNotNull, kEmptyText},
    {"CT_PAYS", varchar(100), kNotNull, kEmptyText},
    {"CT_CODEPOSTAL", varchar(100), kNotNull, kEmptyText},
    {"CT_CODEREGION", varchar(100), kNotNull, kEmptyText},
    {"CT_TAUX01", kReal, kNotNull},
    {"CO_NO", kInteger, kNull},
    {"CO_NOLIB", varchar(100), kNull},
    {"CT_QUALITE", varchar(100), kNull},
    {"CONTACT_ITEMS_JSON", kText, kNull},
    {"ADRESSE_ITEMS_JSON", kText, kNull},
    {"EXTRA", kText, kNull},
    {"CT_NUMPAYEUR", varchar(100), kNotNull, kEmptyText},
    {"CA_NUM", varchar(100), kNull},
};

// IS_LOCKED has no default and may be NULL, so it has three states to handle: NULL, 0 and another
// number. In SQL, a condition IS_LOCKED = 0 leaves out the rows where it is NULL. CODE_PIN may be
// NULL too, which is not the same as an empty code. SESSION_ID is required, but the list does not
// declare it unique.
constexpr ColumnDef kVtqAuthSessionColumns[] = {
    {"ID", kInteger, kNotNull},          {"SESSION_ID", varchar(100), kNotNull},
    {"USER_ID", varchar(100), kNotNull}, {"USER_PERMS", kText, kNotNull},
    {"CODE_PIN", varchar(100), kNull},   {"IS_LOCKED", kInteger, kNull},
};

// No column accepts NULL, and only ZSYNCUP_FLAG and ZCLIENT_STATUS have a default, so an insert
// must supply the rest, ANA_ITEMS_JSON included. That one is declared varchar(100), but SQLite
// stores a longer text whole, so the declared length does not cut the JSON. EC_MONTANT is the only
// real column; EC_SENS is a text beside it, so the amount alone does not carry what EC_SENS says.
constexpr ColumnDef kVtqCashopsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"PK_ID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_LIB", varchar(100), kNotNull},
    {"MD_CAISSIERGID", varchar(100), kNotNull},
    {"MD_CAISSIER", varchar(100), kNotNull},
    {"MD_CAISSIER_LIB", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"MD_LOCALGID", varchar(100), kNotNull},
    {"MD_DATE_CREATION", varchar(100), kNotNull},
    {"MD_CBMARQ", kInteger, kNotNull},
    {"EC_FLAG", varchar(100), kNotNull},
    {"EC_DATE_ECR", varchar(100), kNotNull},
    {"EC_DATE", varchar(100), kNotNull},
    {"EC_HEURE", varchar(100), kNotNull},
    {"EC_REFERENCE", varchar(100), kNotNull},
    {"EC_CATEGORIE", varchar(100), kNotNull},
    {"EC_CATEGORIE_LIB", varchar(100), kNotNull},
    {"EC_NATURE", varchar(100), kNotNull},
    {"EC_NATURE_LIB", varchar(100), kNotNull},
    {"JO_NUM", varchar(100), kNotNull},
    {"CG_NUM", varchar(100), kNotNull},
    {"CG_NUM_J", varchar(100), kNotNull},
    {"EC_INTITULE", varchar(100), kNotNull},
    {"EC_SENS", varchar(100), kNotNull},
    {"EC_MONTANT", kReal, kNotNull},
    {"N_REGLEMENT", varchar(100), kNotNull},
    {"N_REGLEMENTLIB", varchar(100), kNotNull},
    {"ANA_ITEMS_JSON", varchar(100), kNotNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(100), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(100), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(100), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(100), kNotNull},
    {"ZCLIENT_STATUS", kInteger, kNotNull, kZero},
};

// CT_NUM and CT_NUM_FROM are the only nullable columns. A row without CT_NUM still has CT_GID and
// CT_NUM_INTERNAL, which are required, so lookups that must find each row should use one of these.
// The list resembles F_CLIENT but is not interchangeable with it: the region is CT_REGION here and
// CT_CODEREGION there, and CONTACT_ITEMS_JSON and ADRESSE_ITEMS_JSON are required here but
// nullable there. A NULL taken from F_CLIENT therefore has to become a text first.
constexpr ColumnDef kVtqComptetColumns[] = {
    {"ID", kInteger, kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_LIB", varchar(100), kNotNull},
    {"MD_CAISSIERGID", varchar(100), kNotNull},
    {"MD_CAISSIER", varchar(100), kNotNull},
    {"MD_CAISSIER_LIB", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"MD_LOCALGID", varchar(100), kNotNull},
    {"MD_DATE_CREATION", varchar(100), kNotNull},
    {"CT_GID", varchar(100), kNotNull},
    {"CT_MODE", varchar(100), kNotNull},
    {"CT_NUM", varchar(100), kNull},
    {"CT_NUM_INTERNAL", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(100), kNotNull},
    {"CT_CONTACT", varchar(100), kNotNull},
    {"CT_COMMENTAIRE", varchar(100), kNotNull},
    {"CT_ADRESSE", varchar(100), kNotNull},
    {"CT_COMPLEMENT", varchar(100), kNotNull},
    {"CT_CODEPOSTAL", varchar(100), kNotNull},
    {"CT_VILLE", varchar(100), kNotNull},
    {"CT_PAYS", varchar(100), kNotNull},
    {"CT_REGION", varchar(100), kNotNull},
    {"CT_TELEPHONE", varchar(100), kNotNull},
    {"CT_TELECOPIE", varchar(100), kNotNull},
    {"CT_EMAIL", varchar(100), kNotNull},
    {"CT_SITE", varchar(100), kNotNull},
    {"CT_LINKEDIN", varchar(100), kNotNull},
    {"CT_FACEBOOK", varchar(100), kNotNull},
    {"CT_SIRET", varchar(100), kNotNull},
    {"CT_APE", varchar(100), kNotNull},
    {"CT_IDENTIFIANT", varchar(100), kNotNull},
    {"CONTACT_ITEMS_JSON", varchar(100), kNotNull},
    {"ADRESSE_ITEMS_JSON", varchar(100), kNotNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(100), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(100), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(100), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(100), kNotNull},
    {"ZCLIENT_STATUS", kInteger, kNotNull, kZero},
    {"CT_NUM_FROM", varchar(100), kNull},
};

// C_TOTAL_TTC_INIT and C_TOTAL_TTC_CURRENT are both required and neither has a default, so the
// insert gives both; the table does not derive the second from the first. From VTQ_TICKET to the
// end the columns are nullable, so a card can be stored with no ticket, site or till.
// MD_DATE_CREATION and CARTE_DATE_CREATION are two separate required texts, and nothing here keeps
// them equal.
constexpr ColumnDef kVtqGiftcardColumns[] = {
    {"ID", kInteger, kNotNull},
    {"MD_DATE_CREATION", varchar(100), kNotNull},
    {"CARTE_DATE_CREATION", varchar(100), kNotNull},
    {"CARTE_NUM", varchar(100), kNotNull},
    {"CARTE_DESIGNATION", varchar(100), kNull},
    {"DATE_DEBUT", varchar(100), kNotNull},
    {"DATE_EXP", varchar(100), kNotNull},
    {"C_TOTAL_TTC_INIT", kReal, kNotNull},
    {"C_TOTAL_TTC_CURRENT", kReal, kNotNull},
    {"DO_TIERS_SAGE", varchar(100), kNotNull},
    {"CT_INTITULE_SAGE", varchar(100), kNotNull},
    {"VTQ_TICKET", varchar(100), kNull},
    {"MD_SITEGID", varchar(100), kNull},
    {"MD_SITE", varchar(100), kNull},
    {"MD_CAISSE", varchar(100), kNull},
    {"MD_CAISSIERGID", varchar(100), kNull},
    {"MD_CAISSIER", varchar(100), kNull},
    {"MD_CAISSE_SESSION", varchar(100), kNull},
    {"MD_LOCALGID", varchar(100), kNull},
};

// Each column is required, and only ZSYNCUP_FLAG has a default, so an event with nothing to say in
// a text column needs an empty text and not NULL. The 15 columns from USER_GID to the end have the
// same names, types and order in VTQ_ZLOG and VTQ_ZTICKTRACE. A change to that block here does not
// reach the other two lists, which spell it out again.
constexpr ColumnDef kVtqJetColumns[] = {
    {"ID", kInteger, kNotNull},
    {"JET_GID", varchar(100), kNotNull},
    {"JET_DATEEVENT", varchar(100), kNotNull},
    {"JET_EVT_CODE", varchar(100), kNotNull},
    {"JET_EVT_LIB", varchar(100), kNotNull},
    {"JET_EVT_DATA", varchar(100), kNotNull},
    {"USER_GID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE_LIB", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_LIB", varchar(100), kNotNull},
    {"MD_CAISSIERGID", varchar(100), kNotNull},
    {"MD_CAISSIER_LIB", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"MD_SITE_SESSION", varchar(100), kNotNull},
    {"MD_LOCALGID", varchar(100), kNotNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(100), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(100), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(100), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(100), kNotNull},
};

// The v7_3 shape: a text key, no PK_ID. It stands only where v7_2 did not create the table.
constexpr ColumnDef kVtqTickCurrentPieceV73Columns[] = {
    {"ID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"DC_PIECE", varchar(100), kNotNull},
};

// There is no ID: the key is the text LOG_GID, which the writer has to produce, as SQLite numbers
// only integer keys by itself. The explicit kNotNull matters on a text key, because SQLite
// otherwise lets NULL into a primary key that is not an integer one. LOG_EVT_TARGET is the only
// nullable column and has no counterpart in VTQ_JET, so after it the positions are not those of
// VTQ_JET.
constexpr ColumnDef kVtqZLogColumns[] = {
    {"LOG_GID", varchar(50), kNotNull},
    {"LOG_DATEEVENT", varchar(100), kNotNull},
    {"LOG_EVT_CODE", varchar(100), kNotNull},
    {"LOG_EVT_TARGET", varchar(100), kNull},
    {"LOG_EVT_LIB", varchar(100), kNotNull},
    {"LOG_EVT_DATA", varchar(100), kNotNull},
    {"USER_GID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE_LIB", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_LIB", varchar(100), kNotNull},
    {"MD_CAISSIERGID", varchar(100), kNotNull},
    {"MD_CAISSIER_LIB", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"MD_SITE_SESSION", varchar(100), kNotNull},
    {"MD_LOCALGID", varchar(100), kNotNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(100), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(100), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(100), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(100), kNotNull},
};

// The key is the text TRACE_GID, and five columns of its own come before the block of 15 shared
// with VTQ_JET and VTQ_ZLOG, which makes 20. The table refuses NULL in each of them, while the
// record VtqZTickTrace is read with every column optional. The reader is thus the more tolerant
// side: relaxing a column here does not break it, but a writer must still fill all except
// ZSYNCUP_FLAG.
constexpr ColumnDef kVtqZTickTraceColumns[] = {
    {"TRACE_GID", varchar(50), kNotNull},
    {"TRACE_DATEEVENT", varchar(100), kNotNull},
    {"DO_PIECE_INTERNAL", varchar(100), kNotNull},
    {"TRACE_EVT_DATA", varchar(100), kNotNull},
    {"TRACE_EVT_DATA_RXDB", varchar(100), kNotNull},
    {"USER_GID", varchar(100), kNotNull},
    {"MD_SITEGID", varchar(100), kNotNull},
    {"MD_SITE_LIB", varchar(100), kNotNull},
    {"MD_CAISSE", varchar(100), kNotNull},
    {"MD_CAISSE_LIB", varchar(100), kNotNull},
    {"MD_CAISSIERGID", varchar(100), kNotNull},
    {"MD_CAISSIER_LIB", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"MD_SITE_SESSION", varchar(100), kNotNull},
    {"MD_LOCALGID", varchar(100), kNotNull},
    {"ZSYNCUP_FLAG", kInteger, kNotNull, kZero},
    {"ZSYNCUP_STATUS", varchar(100), kNotNull},
    {"ZSYNCUP_ERROR_MESSAGE", varchar(100), kNotNull},
    {"ZSYNCUP_DATETIME", varchar(100), kNotNull},
    {"ZSYNCUP_FEEDID", varchar(100), kNotNull},
};

// The number is stored twice, as the text CO_NO_STR and as the integer CO_NO. Both are required
// and nothing in the table ties them together, so a writer has to set them to the same number.
// Sorting by the text differs from sorting by the integer: '10' comes before '9', but 9 before 10.
// The name columns may all be NULL.
constexpr ColumnDef kFCollaborateurColumns[] = {
    {"ID", kInteger, kNotNull},           {"CO_NO_STR", varchar(10), kNotNull},
    {"CO_NO", kInteger, kNotNull},        {"CO_NOM", varchar(100), kNull},
    {"CO_PRENOM", varchar(100), kNull},   {"CO_LIB", varchar(100), kNull},
    {"CO_FONCTION", varchar(100), kNull},
};

// CA_LIB falls back to an empty text when omitted, while CA_INTITULE must be given. IS_AFFAIRE may
// be NULL, so a filter on IS_AFFAIRE = 0 misses the rows where it was left out. CA_NUM is declared
// shorter here than in VTQ_TICKENTETE, 40 against 100, which SQLite does not enforce in either
// table.
constexpr ColumnDef kFCompteaColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CA_NUM", varchar(40), kNotNull},
    {"CA_INTITULE", varchar(100), kNotNull},
    {"CA_LIB", varchar(100), kNotNull, kEmptyText},
    {"N_ANALYTIQUE", kInteger, kNotNull},
    {"N_ANALYTIQUELIB", varchar(100), kNotNull},
    {"IS_AFFAIRE", kInteger, kNull},
};

// CO_NO stands here with CO_REF and EC_ENUMERE, as it does in F_TARIFCOND. F_COLLABORATEUR and
// VTQ_TICKENTETE have a CO_NO as well, beside CO_NOM and CO_LIB, so the shared name alone is no
// ground for a join. EC_QUANTITE is real and must not be read as an integer.
constexpr ColumnDef kFConditionColumns[] = {
    {"ID", kInteger, kNotNull},           {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},   {"CO_REF", varchar(100), kNotNull},
    {"CO_NO", kInteger, kNotNull},        {"EC_ENUMERE", varchar(100), kNotNull},
    {"EC_QUANTITE", kReal, kNotNull},     {"CO_CODEBARRE", varchar(100), kNotNull},
    {"CO_PRINCIPAL", kInteger, kNotNull},
};

// DE_NO_STR and DE_NO are both required and have to be written with the same number, as no
// constraint compares them. The block from DE_ADRESSE to DE_TELECOPIE is nullable, so an address
// put together in SQL with || becomes NULL as soon as one part is NULL. The required columns go on
// after that block, so the nullable ones are not at the end.
constexpr ColumnDef kFDepotColumns[] = {
    {"ID", kInteger, kNotNull},
    {"DE_NO_STR", varchar(100), kNotNull},
    {"DE_NO", kInteger, kNotNull},
    {"DE_CODE", varchar(100), kNotNull},
    {"DE_INTITULE", varchar(100), kNotNull},
    {"DE_PRINCIPAL", kInteger, kNotNull},
    {"DE_PRINCIPAL_LIB", varchar(100), kNotNull},
    {"DE_ADRESSE", varchar(100), kNull},
    {"DE_COMPLEMENT", varchar(100), kNull},
    {"DE_CODEPOSTAL", varchar(100), kNull},
    {"DE_VILLE", varchar(100), kNull},
    {"DE_PAYS", varchar(100), kNull},
    {"DE_EMAIL", varchar(100), kNull},
    {"DE_CONTACT", varchar(100), kNull},
    {"DE_TELEPHONE", varchar(100), kNull},
    {"DE_TELECOPIE", varchar(100), kNull},
    {"DE_CATCOMPTA", kInteger, kNotNull},
    {"DE_PRINCIPAL_PSITE", kInteger, kNotNull},
    {"DE_PRINCIPAL_F", kInteger, kNotNull},
};

// FC_REMISE is an integer, whereas AC_REMISE in F_ARTCLIENT and FT_REMISE in F_FAMTARIF are real.
// SQLite's integer affinity turns 5.0 into the integer 5 but keeps 2.5 as a real, so the declared
// type does not guarantee the storage class of a value.
constexpr ColumnDef kFFamclientColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"FA_CODEFAMILLE", varchar(100), kNotNull},
    {"CT_NUM", varchar(100), kNotNull},
    {"FC_REMISE", kInteger, kNotNull},
};

// The same 19 columns as F_ARTCOMPTA in the same order, except that the third is FA_CODEFAMILLE
// and not AR_REF. Code that reads the three tax groups by position can serve both tables as long
// as the two lists are changed together.
constexpr ColumnDef kFFamcomptaColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"FA_CODEFAMILLE", varchar(100), kNotNull},
    {"N_CATCOMPTA", kInteger, kNotNull},
    {"DL_CODETAXE1", varchar(100), kNotNull},
    {"DL_LIBTAXE1", varchar(100), kNotNull},
    {"DL_TAXE1", kReal, kNotNull},
    {"DL_TYPETAXE1", kInteger, kNotNull},
    {"DL_TYPETAUX1", kInteger, kNotNull},
    {"DL_CODETAXE2", varchar(100), kNotNull},
    {"DL_LIBTAXE2", varchar(100), kNotNull},
    {"DL_TAXE2", kReal, kNotNull},
    {"DL_TYPETAXE2", kInteger, kNotNull},
    {"DL_TYPETAUX2", kInteger, kNotNull},
    {"DL_CODETAXE3", varchar(100), kNotNull},
    {"DL_LIBTAXE3", varchar(100), kNotNull},
    {"DL_TAXE3", kReal, kNotNull},
    {"DL_TYPETAXE3", kInteger, kNotNull},
    {"DL_TYPETAUX3", kInteger, kNotNull},
};

// From FT_COEF on the columns are nullable, although F_ARTCLIENT requires its counterparts such as
// AC_COEF and AC_REMISE. A missing coefficient is therefore NULL and not 0, and the difference
// counts in a calculation: 100 * NULL is NULL, while 100 * 0 is 0. EG_CHAMP stands among the FT_
// columns, so a reader by prefix skips one position.
constexpr ColumnDef kFFamtarifColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"FA_CODEFAMILLE", varchar(100), kNotNull},
    {"FT_CATEGORIE", kInteger, kNotNull},
    {"FT_COEF", kReal, kNull},
    {"FT_PRIXTTC", kInteger, kNull},
    {"FT_ARRONDI", kInteger, kNull},
    {"FT_QTEMONT", kInteger, kNull},
    {"EG_CHAMP", kInteger, kNull},
    {"FT_DEVISE", kInteger, kNull},
    {"FT_REMISE", kReal, kNull},
    {"FT_CALCUL", kInteger, kNull},
    {"FT_TYPEREM", kInteger, kNull},
};

// The bounds may be NULL, and in SQL a test such as 10 >= FQ_BORNEINF is then not true, so a row
// with an open bound needs its own condition. The three discounts are pairs of a real VALEUR and
// an integer TYPE. A value and its type are nullable independently, so one can be present without
// the other.
constexpr ColumnDef kFFamtarifqteColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"FA_CODEFAMILLE", varchar(100), kNotNull},
    {"FQ_REFCF", varchar(100), kNotNull},
    {"FQ_BORNEINF", kReal, kNull},
    {"FQ_BORNESUP", kReal, kNull},
    {"FQ_REMISE01REM_VALEUR", kReal, kNull},
    {"FQ_REMISE01REM_TYPE", kInteger, kNull},
    {"FQ_REMISE02REM_VALEUR", kReal, kNull},
    {"FQ_REMISE02REM_TYPE", kInteger, kNull},
    {"FQ_REMISE03REM_VALEUR", kReal, kNull},
    {"FQ_REMISE03REM_TYPE", kInteger, kNull},
};

// JO_INTITULE is the only nullable column, so a display that uses it needs a substitute such as
// JO_NUM. JO_NUM is a text, which keeps leading zeros that an integer column would lose.
constexpr ColumnDef kFJournauxColumns[] = {
    {"ID", kInteger, kNotNull},           {"CBMARQ", kInteger, kNotNull},
    {"JO_TYPE", kInteger, kNotNull},      {"JO_NUM", varchar(100), kNotNull},
    {"JO_INTITULE", varchar(100), kNull},
};

// MO_NO is the number that F_ARTMODELE repeats for its rows. It is separate from the key ID, so a
// join between the two tables goes through MO_NO and not through ID.
constexpr ColumnDef kFModeleColumns[] = {
    {"ID", kInteger, kNotNull},         {"CBMARQ", kInteger, kNotNull},
    {"MO_NO", kInteger, kNotNull},      {"MO_INTITULE", varchar(100), kNull},
    {"MO_CALCUL", varchar(100), kNull},
};

constexpr ColumnDef kFNomenclatColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"NO_REFDET", varchar(100), kNotNull},
    {"NO_QTE", kReal, kNotNull},
    {"AG_NO1", kInteger, kNotNull},
    {"AG_NO1LIB", varchar(100), kNotNull},
    {"AG_NO2", kInteger, kNotNull},
    {"AG_NO2LIB", varchar(100), kNotNull},
    {"NO_TYPE", kInteger, kNotNull},
    {"NO_REPARTITION", kReal, kNotNull},
    {"NO_OPERATION", varchar(100), kNotNull},
    {"NO_ORDRE", kInteger, kNotNull},
    {"AG_NO1COMP", kReal, kNotNull},
    {"AG_NO2COMP", kReal, kNotNull},
    {"NO_SOUSTRAITANCE", kReal, kNotNull},
};

// Only ID, CBMARQ, TF_TYPE, TF_NO and TF_INTERES are required. AR_REF and CT_NUM may be NULL, so
// an inner join on either drops the rows that leave it out. TF_DEBUT and TF_FIN are nullable
// texts: SQL compares them character by character, so a range test works only if the stored format
// sorts in time order, and an open end needs a separate IS NULL test.
constexpr ColumnDef kFTarifColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"TF_TYPE", kInteger, kNotNull},
    {"TF_NO", kInteger, kNotNull},
    {"TF_INTITULE", varchar(100), kNull},
    {"TF_INTERES", kInteger, kNotNull},
    {"TF_DEBUT", varchar(100), kNull},
    {"TF_FIN", varchar(100), kNull},
    {"TF_OBJECTIF", kInteger, kNull},
    {"TF_DOMAINE", kInteger, kNull},
    {"TF_BASE", kInteger, kNull},
    {"TF_CALCUL", kInteger, kNull},
    {"TF_TYPEP", kInteger, kNull},
    {"TF_TYPEPLIB", varchar(100), kNull},
    {"AR_REF", varchar(100), kNull},
    {"CT_NUM", varchar(100), kNull},
    {"TF_REMISE01REM_VALEUR", kReal, kNull},
    {"TF_REMISE01REM_TYPE", kInteger, kNull},
    {"TF_REMISE02REM_VALEUR", kReal, kNull},
    {"TF_REMISE02REM_TYPE", kInteger, kNull},
    {"TF_REMISE03REM_VALEUR", kReal, kNull},
    {"TF_REMISE03REM_TYPE", kInteger, kNull},
};

// Repeats EC_ENUMERE, CO_REF and EC_QUANTITE, which F_CONDITION holds too. They are copies in
// plain columns, so a change in one table does not follow in the other. No column is nullable and
// none has a default.
constexpr ColumnDef kFTarifcondColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"TC_REFCF", varchar(100), kNotNull},
    {"TC_PRIX", kReal, kNotNull},
    {"CO_NO", kInteger, kNotNull},
    {"EC_ENUMERE", varchar(100), kNotNull},
    {"CO_REF", varchar(100), kNotNull},
    {"EC_QUANTITE", kReal, kNotNull},
};

// TG_CODEBARRE is required here, while AE_CODEBARRE in F_ARTENUMREF may be NULL. A row without a
// bar code thus has to hold some text here, and a search for missing codes differs between the two
// tables.
constexpr ColumnDef kFTarifgamColumns[] = {
    {"ID", kInteger, kNotNull},         {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull}, {"TG_REFCF", varchar(100), kNotNull},
    {"AG_NO1", kInteger, kNotNull},     {"AG_NO1LIB", varchar(100), kNotNull},
    {"AG_NO2", kInteger, kNotNull},     {"AG_NO2LIB", varchar(100), kNotNull},
    {"TG_PRIX", kReal, kNotNull},       {"TG_CODEBARRE", varchar(100), kNotNull},
};

// The counterpart of F_FAMTARIFQTE by article, with two differences: no column accepts NULL, and
// TQ_PRIXNET is added at the end. An open bound cannot be left NULL here, so a row always has
// numbers on both sides. The table does not check that TQ_BORNEINF is below TQ_BORNESUP, nor that
// the ranges of one article stay apart.
constexpr ColumnDef kFTarifqteColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"AR_REF", varchar(100), kNotNull},
    {"TQ_REFCF", varchar(100), kNotNull},
    {"TQ_BORNEINF", kReal, kNotNull},
    {"TQ_BORNESUP", kReal, kNotNull},
    {"TQ_REMISE01REM_VALEUR", kReal, kNotNull},
    {"TQ_REMISE01REM_TYPE", kInteger, kNotNull},
    {"TQ_REMISE02REM_VALEUR", kReal, kNotNull},
    {"TQ_REMISE02REM_TYPE", kInteger, kNotNull},
    {"TQ_REMISE03REM_VALEUR", kReal, kNotNull},
    {"TQ_REMISE03REM_TYPE", kInteger, kNotNull},
    {"TQ_PRIXNET", kReal, kNotNull},
};

// TF_INTITULE repeats the column of F_TARIF and may be NULL in both tables. TF_NO is the column
// they share; it is not declared unique in either, so a join can return several rows for one
// number.
constexpr ColumnDef kFTarifselectColumns[] = {
    {"ID", kInteger, kNotNull},         {"CBMARQ", kInteger, kNotNull},
    {"TF_NO", kInteger, kNotNull},      {"TF_INTITULE", varchar(100), kNull},
    {"TS_INTERES", kInteger, kNotNull}, {"TS_INTERESLIB", varchar(100), kNull},
    {"TS_REF", varchar(100), kNull},    {"TS_REFLIB", varchar(100), kNull},
};

// TA_CODE is required while TA_INTITULE may be NULL, so the code is the column to fall back on
// when a label is needed. TA_TYPE is an integer, not a text.
constexpr ColumnDef kFTaxeColumns[] = {
    {"ID", kInteger, kNotNull},          {"CBMARQ", kInteger, kNotNull},
    {"TA_TYPE", kInteger, kNotNull},     {"TA_INTITULE", varchar(100), kNull},
    {"TA_CODE", varchar(100), kNotNull},
};

// After ID and CBMARQ come ten pairs of an integer _ENABLED and a text _PARAMS, 22 columns in all.
// Both halves are required, so a function that is switched off still needs a parameter text. A new
// function adds a pair, and since neither half has a default, the code that inserts the row has to
// supply both.
constexpr ColumnDef kFnParamsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"FN_TIMBRE_ENABLED", kInteger, kNotNull},
    {"FN_TIMBRE_PARAMS", kText, kNotNull},
    {"FN_REMISEG_ENABLED", kInteger, kNotNull},
    {"FN_REMISEG_PARAMS", kText, kNotNull},
    {"FN_FOND_CAISSE_ENABLED", kInteger, kNotNull},
    {"FN_FOND_CAISSE_PARAMS", kText, kNotNull},
    {"FN_MVTS_CAISSE_ENABLED", kInteger, kNotNull},
    {"FN_MVTS_CAISSE_PARAMS", kText, kNotNull},
    {"FN_RETOURS_ENABLED", kInteger, kNotNull},
    {"FN_RETOURS_PARAMS", kText, kNotNull},
    {"FN_CARTECADEAUX_ENABLED", kInteger, kNotNull},
    {"FN_CARTECADEAUX_PARAMS", kText, kNotNull},
    {"FN_CASHOPTS_ENABLED", kInteger, kNotNull},
    {"FN_CASHOPTS_PARAMS", kText, kNotNull},
    {"FN_BALANCES_ENABLED", kInteger, kNotNull},
    {"FN_BALANCES_PARAMS", kText, kNotNull},
    {"FN_MODIFPRIX_ENABLED", kInteger, kNotNull},
    {"FN_MODIFPRIX_PARAMS", kText, kNotNull},
    {"FN_QTENEG_ENABLED", kInteger, kNotNull},
    {"FN_QTENEG_PARAMS", kText, kNotNull},
};

// CBINDICE is a text of declared length 2, so it sorts as text: '10' comes before '2' unless the
// query casts it. D_COURS is real and required, but zero is accepted, so code that divides by it
// has to check first. Nothing limits D_MAIN to one row.
constexpr ColumnDef kPDeviseColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBINDICE", varchar(2), kNotNull},
    {"D_MAIN", kInteger, kNotNull},
    {"D_INTITULE", varchar(100), kNotNull},
    {"D_MONNAIE", varchar(100), kNotNull},
    {"D_FORMAT", varchar(100), kNotNull},
    {"D_COURS", kReal, kNotNull},
    {"D_CODEISO", varchar(100), kNotNull},
    {"D_SIGLE", varchar(100), kNotNull},
};

// Only ID is required, so a row with nothing but its key is valid. Code that prints these texts
// has to handle NULL for each of them.
constexpr ColumnDef kPDossierColumns[] = {
    {"ID", kInteger, kNotNull},
    {"D_RAISONSOC", varchar(100), kNull},
    {"D_PROFESSION", varchar(100), kNull},
    {"D_ADRESSE", varchar(100), kNull},
    {"D_COMPLEMENT", varchar(100), kNull},
    {"D_CODEPOSTAL", varchar(100), kNull},
    {"D_VILLE", varchar(100), kNull},
    {"D_CODEREGION", varchar(100), kNull},
    {"D_PAYS", varchar(100), kNull},
    {"D_EMAIL", varchar(100), kNull},
    {"D_TELEPHONE", varchar(100), kNull},
    {"D_TELECOPIE", varchar(100), kNull},
    {"D_SITE", varchar(100), kNull},
    {"D_SIRET", varchar(100), kNull},
    {"D_APE", varchar(100), kNull},
    {"D_IDENTIFIANT", varchar(100), kNull},
    {"D_RCS", varchar(100), kNull},
};

// The key is a text, so the writer has to supply it; SQLite does not number it. DATE_SUPPRESSION
// may be NULL, and SOMMEIL and IS_DEFAULT are required integers without a default. The table does
// not stop several rows from having IS_DEFAULT set, so whoever sets it on one row has to clear it
// on the others if only one is wanted.
constexpr ColumnDef kPModeleImpressionColumns[] = {
    {"ID", varchar(36), kNotNull},
    {"LIBELLE", varchar(100), kNotNull},
    {"DATE_CREATION", varchar(100), kNotNull},
    {"DATE_MODIFICATION", varchar(100), kNull},
    {"DATE_SUPPRESSION", varchar(100), kNull},
    {"SOMMEIL", kInteger, kNotNull},
    {"IS_DEFAULT", kInteger, kNotNull},
    {"PARAMS_MODELE", kText, kNotNull},
    {"TYPE_MODELE_IMPRESSION", kInteger, kNotNull},
    {"IMPORT_ID", varchar(36), kNull},
};

// The three texts after CBMARQ may be NULL, so a reader of DATE_SYNCHRO has to allow for a row
// that has none yet. DATE_SYNCHRO and DATE_SYNCHRO_RUNNER are independent columns: setting one
// leaves the other as it was.
constexpr ColumnDef kPParamsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"DATE_SYNCHRO", varchar(100), kNull},
    {"DATE_SYNCHRO_RUNNER", varchar(100), kNull},
    {"DISPLAY_DEVICE_MESSAGES", varchar(100), kNull},
};

// Five columns are nullable and also default to the empty text: JO_NUMCLI, JO_NUMFOUR,
// ZCD_BACKGROUND_COLOR, ZCD_ICON and ZCD_ICON_COLOR. Omitting ZCD_ICON stores an empty text, but
// an insert that names it with NULL stores NULL, so both forms of no value can occur and a reader
// should treat them alike. R_MORE_PARAMS has no default and is NULL when omitted.
constexpr ColumnDef kPReglementColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBINDICE", varchar(100), kNotNull},
    {"R_INTITULE", varchar(100), kNotNull},
    {"SCD_TYPE", kInteger, kNotNull},
    {"JO_NUMCLI", varchar(100), kNull, kEmptyText},
    {"JO_NUMFOUR", varchar(100), kNull, kEmptyText},
    {"ZCD_INDEX", kInteger, kNotNull},
    {"ZCD_IS_ESPECE", kInteger, kNotNull},
    {"ZCD_IS_EXPRESS", kInteger, kNotNull},
    {"ZCD_P_DEVISE_ACCEPTED", kInteger, kNotNull},
    {"ZCD_USE_LIGHT_COLOR", kInteger, kNotNull},
    {"ZCD_BACKGROUND_COLOR", varchar(100), kNull, kEmptyText},
    {"ZCD_ICON", varchar(100), kNull, kEmptyText},
    {"ZCD_ICON_COLOR", varchar(100), kNull, kEmptyText},
    {"R_MORE_PARAMS", kText, kNull},
};

// DO_SOUCHE_STR and DO_SOUCHE form the same pair of text and integer as DE_NO_STR and DE_NO in
// F_DEPOT, and the writer has to keep them equal. VTQ_TICKENTETE stores DO_SOUCHE as an integer,
// so a join between them should use the integer column.
constexpr ColumnDef kPSoucheventeColumns[] = {
    {"ID", kInteger, kNotNull},
    {"DO_SOUCHE_STR", varchar(20), kNotNull},
    {"DO_SOUCHE", kInteger, kNotNull},
    {"SV_INTITULE", varchar(100), kNotNull},
    {"SV_PRINCIPAL_PSITE", kInteger, kNotNull},
    {"SV_PRINCIPAL_F", kInteger, kNotNull},
};

// PANELPARAMS may be NULL, unlike the _PARAMS texts of FN_PARAMS and VX_PARAMS, so it must be
// tested before it is parsed. PANELTYPE is not declared unique, so a query by type may return
// several rows.
constexpr ColumnDef kPanelParamsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"PANELTYPE", kInteger, kNotNull},
    {"DENOMINATION", varchar(100), kNotNull},
    {"PANELPARAMS", kText, kNull},
};

// The key is the text PK_ID and there is no ID. VENTES and ACHATS are both required whatever
// DOMAINE holds, so a row that concerns only one of them still needs a text in the other.
constexpr ColumnDef kRemdocsAcomptesClientsColumns[] = {
    {"PK_ID", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"DOMAINE", kInteger, kNotNull},
    {"VENTES", kText, kNotNull},
    {"ACHATS", kText, kNotNull},
    {"CT_NUM", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(100), kNotNull},
};

// Column for column the same as REMDOCS_ACOMPTES_CLIENTS. The list is written out again, so a
// column added to one of the REMDOCS_ tables does not appear in the others by itself.
constexpr ColumnDef kRemdocsReglementsClientsColumns[] = {
    {"PK_ID", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"DOMAINE", kInteger, kNotNull},
    {"VENTES", kText, kNotNull},
    {"ACHATS", kText, kNotNull},
    {"CT_NUM", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(100), kNotNull},
};

// The third copy of the same seven columns. Because the shapes are equal, a row put into the wrong
// REMDOCS_ table is accepted without an error; only the table name keeps the three apart.
constexpr ColumnDef kRemdocsReglementsDocumentsColumns[] = {
    {"PK_ID", varchar(100), kNotNull},
    {"MD_CAISSE_SESSION", varchar(100), kNotNull},
    {"DOMAINE", kInteger, kNotNull},
    {"VENTES", kText, kNotNull},
    {"ACHATS", kText, kNotNull},
    {"CT_NUM", varchar(100), kNotNull},
    {"CT_INTITULE", varchar(100), kNotNull},
};

// Built like FN_PARAMS, with three pairs in place of ten, so eight columns in all. The parameter
// text is required even where _ENABLED is 0.
constexpr ColumnDef kVxParamsColumns[] = {
    {"ID", kInteger, kNotNull},
    {"CBMARQ", kInteger, kNotNull},
    {"VX_QUICKACCESS_ENABLED", kInteger, kNotNull},
    {"VX_QUICKACCESS_PARAMS", kText, kNotNull},
    {"VX_CSTMELEMENTS_ENABLED", kInteger, kNotNull},
    {"VX_CSTMELEMENTS_PARAMS", kText, kNotNull},
    {"VX_MAPANDBOOKING_ENABLED", kInteger, kNotNull},
    {"VX_MAPANDBOOKING_PARAMS", kText, kNotNull},
};
}  // namespace

// A constexpr variable at namespace scope has internal linkage unless an earlier declaration makes
// it extern, so a table added below needs such a declaration before other source files can use it.
// Within this table, ZSYNCUP_FLAG is required and has no default, while ZSYNCAGENTUP_FLAG is
// nullable and defaults to 0. An insert that omits both therefore fails on the first.
constexpr TableDef kVtqTickEntete{"VTQ_TICKENTETE", kVtqTickEnteteColumns};
// The shape as first created, before kVtqTickLigneRebuilt replaces it under the same SQL name.
// Columns such as DL_TTC are required here and default to 0.
constexpr TableDef kVtqTickLigne{"VTQ_TICKLIGNE", kVtqTickLigneColumns};
// The 35 entries have to stay in step with the column description of VTQ_TICKREGLEMENT, whose
// record is read by column name.
constexpr TableDef kVtqTickReglement{"VTQ_TICKREGLEMENT", kVtqTickReglementColumns};
constexpr TableDef kVtqTickDuplicata{"VTQ_TICKDUPLICATA", kVtqTickDuplicataColumns};
// The table has 32 columns when created and 38 once the six kPDevice columns at the end of the
// catalogue are added. A count or a positional read based on this constant alone is short by six
// on an upgraded database.
constexpr TableDef kPDevice{"P_DEVICE", kPDeviceColumns};
// Three columns at creation; kAppParamsAppVersion makes it four. A query that names APP_VERSION
// fails until that column has been added.
constexpr TableDef kAppParams{"APP_PARAMS", kAppParamsColumns};
// Shares its SQL name with kVtqTickCurrentPieceV73, so a database holds only one of the two
// shapes.
constexpr TableDef kVtqTickCurrentPieceV72{"VTQ_TICKCURRENTPIECE", kVtqTickCurrentPieceV72Columns};
// Same SQL name as kVtqTickLigne, so the rebuild cannot have both tables under that name at once.
// Dropped defaults change what an omitted column means: an insert without DL_TTC stores 0 in the
// first shape and NULL in this one, while DL_TIMBRE gets 0 in both. Readers therefore have to
// accept NULL in columns that could not hold it before.
constexpr TableDef kVtqTickLigneRebuilt{"VTQ_TICKLIGNE", kVtqTickLigneRebuiltColumns};
constexpr TableDef kCbsyslibre{"CBSYSLIBRE", kCbsyslibreColumns};
constexpr TableDef kFArtclient{"F_ARTCLIENT", kFArtclientColumns};
constexpr TableDef kFArtcompta{"F_ARTCOMPTA", kFArtcomptaColumns};
constexpr TableDef kFArtenumref{"F_ARTENUMREF", kFArtenumrefColumns};
constexpr TableDef kFArtgamme{"F_ARTGAMME", kFArtgammeColumns};
constexpr TableDef kFArticle{"F_ARTICLE", kFArticleColumns};
constexpr TableDef kFArtmodele{"F_ARTMODELE", kFArtmodeleColumns};
constexpr TableDef kFClient{"F_CLIENT", kFClientColumns};
constexpr TableDef kVtqAuthSession{"VTQ_AUTH_SESSION", kVtqAuthSessionColumns};
constexpr TableDef kVtqCashops{"VTQ_CASHOPS", kVtqCashopsColumns};
constexpr TableDef kVtqComptet{"VTQ_COMPTET", kVtqComptetColumns};
constexpr TableDef kVtqGiftcard{"VTQ_GIFTCARD", kVtqGiftcardColumns};
constexpr TableDef kVtqJet{"VTQ_JET", kVtqJetColumns};
// Takes effect only where VTQ_TICKCURRENTPIECE does not exist yet. Its columns are all required,
// so an insert that leaves out MD_SITE works on the v7_2 shape and fails on this one.
constexpr TableDef kVtqTickCurrentPieceV73{"VTQ_TICKCURRENTPIECE", kVtqTickCurrentPieceV73Columns};
constexpr TableDef kVtqZLog{"VTQ_ZLOG", kVtqZLogColumns};
constexpr TableDef kVtqZTickTrace{"VTQ_ZTICKTRACE", kVtqZTickTraceColumns};
constexpr TableDef kFCollaborateur{"F_COLLABORATEUR", kFCollaborateurColumns};
constexpr TableDef kFComptea{"F_COMPTEA", kFCompteaColumns};
constexpr TableDef kFCondition{"F_CONDITION", kFConditionColumns};
constexpr TableDef kFDepot{"F_DEPOT", kFDepotColumns};
constexpr TableDef kFFamclient{"F_FAMCLIENT", kFFamclientColumns};
constexpr TableDef kFFamcompta{"F_FAMCOMPTA", kFFamcomptaColumns};
constexpr TableDef kFFamtarif{"F_FAMTARIF", kFFamtarifColumns};
constexpr TableDef kFFamtarifqte{"F_FAMTARIFQTE", kFFamtarifqteColumns};
constexpr TableDef kFJournaux{"F_JOURNAUX", kFJournauxColumns};
constexpr TableDef kFModele{"F_MODELE", kFModeleColumns};
constexpr TableDef kFNomenclat{"F_NOMENCLAT", kFNomenclatColumns};
constexpr TableDef kFTarif{"F_TARIF", kFTarifColumns};
constexpr TableDef kFTarifcond{"F_TARIFCOND", kFTarifcondColumns};
constexpr TableDef kFTarifgam{"F_TARIFGAM", kFTarifgamColumns};
constexpr TableDef kFTarifqte{"F_TARIFQTE", kFTarifqteColumns};
constexpr TableDef kFTarifselect{"F_TARIFSELECT", kFTarifselectColumns};
constexpr TableDef kFTaxe{"F_TAXE", kFTaxeColumns};
constexpr TableDef kFnParams{"FN_PARAMS", kFnParamsColumns};
constexpr TableDef kPDevise{"P_DEVISE", kPDeviseColumns};
constexpr TableDef kPDossier{"P_DOSSIER", kPDossierColumns};
constexpr TableDef kPModeleImpression{"P_MODELE_IMPRESSION", kPModeleImpressionColumns};
constexpr TableDef kPParams{"P_PARAMS", kPParamsColumns};
constexpr TableDef kPReglement{"P_REGLEMENT", kPReglementColumns};
constexpr TableDef kPSouchevente{"P_SOUCHEVENTE", kPSoucheventeColumns};
constexpr TableDef kPanelParams{"PANEL_PARAMS", kPanelParamsColumns};
// The three REMDOCS_ constants keep separate arrays although their contents match, so one table
// can change without affecting the other two.
constexpr TableDef kRemdocsAcomptesClients{"REMDOCS_ACOMPTES_CLIENTS",
                                           kRemdocsAcomptesClientsColumns};
constexpr TableDef kRemdocsReglementsClients{"REMDOCS_REGLEMENTS_CLIENTS",
                                             kRemdocsReglementsClientsColumns};
constexpr TableDef kRemdocsReglementsDocuments{"REMDOCS_REGLEMENTS_DOCUMENTS",
                                               kRemdocsReglementsDocumentsColumns};
constexpr TableDef kVxParams{"VX_PARAMS", kVxParamsColumns};

// The columns added later are all nullable without a default, and this is a condition for adding
// them: SQLite refuses ALTER TABLE ADD COLUMN for a NOT NULL column that has no non-NULL default.
// Rows that exist at that moment read NULL in the new column, so here a reader must give NULL a
// meaning of its own beside 0 and 1.
constexpr ColumnDef kPDeviceRunOnlyOnDevice{"RUN_ONLY_ON_DEVICE", kInteger, kNull};
// The declared length matches DEVICE_ID in APP_PARAMS, which is nullable as well. If the two are
// compared in SQL, a NULL on either side makes the result NULL and not false.
constexpr ColumnDef kPDeviceDeviceIdAllowed{"DEVICE_ID_ALLOWED", varchar(36), kNull};
// Belongs to APP_PARAMS, not to P_DEVICE like the other added columns. On a row written before the
// column existed it is NULL until an update sets it.
constexpr ColumnDef kAppParamsAppVersion{"APP_VERSION", varchar(20), kNull};
// An integer, while CAISSE_SESSION_OUVERTURE is a text. The two cannot be compared directly:
// SQLite sorts any integer before any text when no conversion applies. Sessions opened before the
// column was added have NULL here.
constexpr ColumnDef kPDeviceCaisseSessionOuvertureFhUtc{"CAISSE_SESSION_OUVERTURE_FH_UTC", kInteger,
                                                        kNull};
// The integer beside the text CAISSE_SESSION_CLOTURE. A duration taken as closing minus opening is
// NULL as long as either of the two _FH_UTC columns is NULL.
constexpr ColumnDef kPDeviceCaisseSessionClotureFhUtc{"CAISSE_SESSION_CLOTURE_FH_UTC", kInteger,
                                                      kNull};
// A text with no declared length and no default, so NULL has to be ruled out before its content is
// read.
constexpr ColumnDef kPDeviceClotureDecompteFondCaisseItems{"CLOTURE_DECOMPTE_FOND_CAISSE_ITEMS",
                                                           kText, kNull};
// Real, like the CAISSE_SESSION_CLOTURE_SOLDE columns already in the table. NULL means that no
// value was stored, which differs from a balance of 0, and SQL's SUM skips such rows.
constexpr ColumnDef kPDeviceClotureSoldeFondCaisse{"CLOTURE_SOLDE_FOND_CAISSE", kReal, kNull};

}  // namespace vtq::migrations::schema
