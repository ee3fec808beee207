#pragma once
// The schema of db.sqlite written once, as data: every table that the migration lists create,
// with its columns in order, and the columns that later modules add. The statements that reach
// the database are rendered from here (schema_statements), never written by hand.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vtq::migrations::schema {

enum class TypeKind : std::uint8_t { Integer, Varchar, Real, Text };

struct SqlType {
    TypeKind kind;
    int length = 0;  // varchar only

    constexpr bool operator==(const SqlType&) const = default;
};

inline constexpr SqlType kInteger{TypeKind::Integer};
inline constexpr SqlType kReal{TypeKind::Real};
inline constexpr SqlType kText{TypeKind::Text};
constexpr SqlType varchar(int length) { return {TypeKind::Varchar, length}; }

// What the column definition states about NULL. Unstated columns accept NULL too; the
// difference only shows in the statement text.
enum class Nullability : std::uint8_t { NotNull, Null, Unstated };

enum class Default : std::uint8_t { None, Zero, EmptyText };

struct ColumnDef {
    std::string_view name;
    SqlType type;
    Nullability null;
    Default dflt = Default::None;
};

// A table as one module creates it. The first column is the key: PRIMARY KEY, with
// AUTOINCREMENT when it is an integer, so that an ID is never handed out twice.
struct TableDef {
    std::string_view name;
    std::span<const ColumnDef> columns;

    constexpr const ColumnDef& key() const { return columns.front(); }
};

// Whether two column names denote the same column: SQLite compares them ignoring ASCII case.
constexpr bool same_column_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Tables, in the order in which the lists create them.
// v7_2
extern const TableDef kVtqTickEntete;
extern const TableDef kVtqTickLigne;  // as v7_2 creates it (DL_QTE integer)
extern const TableDef kVtqTickReglement;
extern const TableDef kVtqTickDuplicata;
extern const TableDef kPDevice;    // the 32 columns of its creation
extern const TableDef kAppParams;  // the 3 columns of its creation
extern const TableDef kVtqTickCurrentPieceV72;
// v7_3
extern const TableDef kVtqTickLigneRebuilt;  // the shape of the v7_3 rebuild (DL_QTE real)
extern const TableDef kCbsyslibre;
extern const TableDef kFArtclient;
extern const TableDef kFArtcompta;
extern const TableDef kFArtenumref;
extern const TableDef kFArtgamme;
extern const TableDef kFArticle;
extern const TableDef kFArtmodele;
extern const TableDef kFClient;
extern const TableDef kVtqAuthSession;
extern const TableDef kVtqCashops;
extern const TableDef kVtqComptet;
extern const TableDef kVtqGiftcard;
extern const TableDef kVtqJet;
// Only created where v7_2 has not made the table already, which on every upgraded database it has.
extern const TableDef kVtqTickCurrentPieceV73;
extern const TableDef kVtqZLog;
extern const TableDef kVtqZTickTrace;
extern const TableDef kFCollaborateur;
extern const TableDef kFComptea;
extern const TableDef kFCondition;
extern const TableDef kFDepot;
extern const TableDef kFFamclient;
extern const TableDef kFFamcompta;
extern const TableDef kFFamtarif;
extern const TableDef kFFamtarifqte;
extern const TableDef kFJournaux;
extern const TableDef kFModele;
extern const TableDef kFNomenclat;
extern const TableDef kFTarif;
extern const TableDef kFTarifcond;
extern const TableDef kFTarifgam;
extern const TableDef kFTarifqte;
extern const TableDef kFTarifselect;
extern const TableDef kFTaxe;
extern const TableDef kFnParams;
extern const TableDef kPDevise;
extern const TableDef kPDossier;
extern const TableDef kPModeleImpression;
extern const TableDef kPParams;
extern const TableDef kPReglement;
extern const TableDef kPSouchevente;
extern const TableDef kPanelParams;
extern const TableDef kRemdocsAcomptesClients;
extern const TableDef kRemdocsReglementsClients;
extern const TableDef kRemdocsReglementsDocuments;
extern const TableDef kVxParams;

// Columns that modules add to existing tables (always NULL, without default).
extern const ColumnDef kPDeviceRunOnlyOnDevice;
extern const ColumnDef kPDeviceDeviceIdAllowed;
extern const ColumnDef kAppParamsAppVersion;
extern const ColumnDef kPDeviceCaisseSessionOuvertureFhUtc;
extern const ColumnDef kPDeviceCaisseSessionClotureFhUtc;
extern const ColumnDef kPDeviceClotureDecompteFondCaisseItems;
extern const ColumnDef kPDeviceClotureSoldeFondCaisse;

}  // namespace vtq::migrations::schema
