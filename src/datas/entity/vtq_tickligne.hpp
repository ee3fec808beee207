#pragma once
// The ticket line table VTQ_TICKLIGNE, described once: its 83 columns in table order with their
// kinds, presence in the stored record, kinds in the wire record VtqTickItemLigneDto and the rule
// by which a received line fills each column. Lines are read back only as wire records
// (dtos/vtq_tick_item_ligne_dto) and written only from change sets built from received lines
// (ticket_ligne_change_set).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "datas/db/db_err.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::db {
class Row;
}

// X(NAME, TYPE, PRESENCE, WIRE, RULE): see column_desc.hpp.
#define VTQ_TICKLIGNE_COLUMNS(X)                                     \
    X(ID, Integer, Required, Int32, Key)                             \
    X(MD_DOGID, String, Optional, Text, Copied)                      \
    X(PK_ID, String, Optional, Text, Copied)                         \
    X(MD_SITEGID, String, Optional, Text, Copied)                    \
    X(MD_SITE, String, Optional, Text, Copied)                       \
    X(MD_CAISSE, String, Optional, Text, Copied)                     \
    X(MD_CAISSIERGID, String, Optional, Text, Copied)                \
    X(MD_CAISSIER, String, Optional, Text, Copied)                   \
    X(MD_CAISSE_SESSION, String, Optional, Text, Copied)             \
    X(MD_LOCALGID, String, Optional, Text, Copied)                   \
    X(MD_DATE_CREATION, String, Optional, Text, Copied)              \
    X(MD_CBMARQ, Integer, Optional, Int32, Copied)                   \
    X(DL_NO, Integer, Optional, Int32, Copied)                       \
    X(DO_PIECE, String, Optional, Text, Copied)                      \
    X(DO_PIECE_INTERNAL, String, Optional, Text, Copied)             \
    X(DL_LIGNE, Integer, Optional, Int32, Copied)                    \
    X(DE_NO, Integer, Optional, Int32, ValueOrZero)                  \
    X(DE_INTITULE, String, Optional, Text, Copied)                   \
    X(AR_REF, String, Optional, Text, Copied)                        \
    X(FA_CODEFAMILLE, String, Optional, Text, Copied)                \
    X(AR_REFCOMPOSE, String, Optional, Text, Copied)                 \
    X(DL_DESIGN, String, Optional, Text, Copied)                     \
    X(AG_NO1, Integer, Optional, Int32, ValueOrZero)                 \
    X(AG_NO1LIB, String, Optional, Text, Copied)                     \
    X(AG_NO2, Integer, Optional, Int32, ValueOrZero)                 \
    X(AG_NO2LIB, String, Optional, Text, Copied)                     \
    X(AR_SUIVISTOCK, Integer, Optional, Int32, Copied)               \
    X(LS_NOSERIE, String, Optional, Text, Copied)                    \
    X(LS_COMPLEMENT, String, Optional, Text, Copied)                 \
    X(LS_PEREMPTION, String, Optional, Text, Copied)                 \
    X(LS_FABRICATION, String, Optional, Text, Copied)                \
    X(LS_QTE, Decimal, Optional, Decimal, Copied)                    \
    X(DL_QTE, Decimal, Optional, Decimal, Copied)                    \
    X(DL_PRIXUNITAIRE, Decimal, Optional, Decimal, Copied)           \
    X(DL_PRIXUNITAIRE_NC, Decimal, Optional, Decimal, Copied)        \
    X(DL_REMISE01REM_VALEUR, Decimal, Optional, Decimal, Copied)     \
    X(DL_REMISE01REM_TYPE, Integer, Optional, Int32, ValueOrZero)    \
    X(DL_REMISE02REM_VALEUR, Decimal, Optional, Decimal, Copied)     \
    X(DL_REMISE02REM_TYPE, Integer, Optional, Int32, ValueOrZero)    \
    X(DL_REMISE03REM_VALEUR, Decimal, Optional, Decimal, Copied)     \
    X(DL_REMISE03REM_TYPE, Integer, Optional, Int32, ValueOrZero)    \
    X(DL_REMISE_LIB, String, Optional, Text, Copied)                 \
    X(DL_REMISE_MT, Decimal, Optional, Decimal, Copied)              \
    X(DL_TAXE1, Decimal, Optional, Decimal, Copied)                  \
    X(DL_CODETAXE1, String, Optional, Text, Copied)                  \
    X(DL_TYPETAUX1, Integer, Optional, Int32, ValueOrZero)           \
    X(DL_TYPETAXE1, Integer, Optional, Int32, ValueOrZero)           \
    X(DL_TAXE2, Decimal, Optional, Decimal, Copied)                  \
    X(DL_CODETAXE2, String, Optional, Text, Copied)                  \
    X(DL_TYPETAUX2, Integer, Optional, Int32, ValueOrZero)           \
    X(DL_TYPETAXE2, Integer, Optional, Int32, ValueOrZero)           \
    X(DL_TAXE3, Decimal, Optional, Decimal, Copied)                  \
    X(DL_CODETAXE3, String, Optional, Text, Copied)                  \
    X(DL_TYPETAUX3, Integer, Optional, Int32, ValueOrZero)           \
    X(DL_TYPETAXE3, Integer, Optional, Int32, ValueOrZero)           \
    X(EU_QTE, Decimal, Optional, Decimal, Copied)                    \
    X(EU_ENUMERE, String, Optional, Text, Copied)                    \
    X(DL_TTC, Integer, Optional, Int32, Copied)                      \
    X(DL_PUTTC, Decimal, Optional, Decimal, Copied)                  \
    X(DL_PUTTC_NC, Decimal, Optional, Decimal, Copied)               \
    X(DL_MONTANTHT, Decimal, Optional, Decimal, Copied)              \
    X(DL_MONTANTTTC, Decimal, Optional, Decimal, Copied)             \
    X(DL_MONTANTTTC_AVANTREMISE, Decimal, Optional, Decimal, Copied) \
    X(DL_VALORISE, Integer, Optional, Int32, Copied)                 \
    X(DL_TIMBRE, Integer, Required, Int32, ValueOrZero)              \
    X(DL_REMISEG, Integer, Required, Int32, ValueOrZero)             \
    X(DL_NOSOUSTOTAL, Integer, Optional, Int32, Copied)              \
    X(EST_SOUSTOTAL, Integer, Optional, Boolean, Flag)               \
    X(NBLIGNES_SOUSTOTAL, Integer, Required, Int32, ValueOrZero)     \
    X(DL_LCREC, Integer, Optional, Int32, ValueOrZero)               \
    X(DL_LCREC_DATE, String, Optional, Text, Copied)                 \
    X(LC_REC_PTS_NB, Decimal, Optional, Decimal, Copied)             \
    X(LC_PG_GID, String, Optional, Text, Copied)                     \
    X(LC_REC_GID, String, Optional, Text, Copied)                    \
    X(LC_REC_TYPE, Integer, Optional, Int32, ValueOrZero)            \
    X(DL_GIFTCARD, Integer, Optional, Boolean, Flag)                 \
    X(DL_GF_CARTE_NUM, String, Optional, Text, Copied)               \
    X(DL_GF_CARTE_DESIGNATION, String, Optional, Text, Copied)       \
    X(DL_GF_C_TOTAL_TTC_INIT, Decimal, Optional, Decimal, Copied)    \
    X(DL_GF_DATE_DEBUT, String, Optional, Text, Copied)              \
    X(DL_GF_DATE_EXP, String, Optional, Text, Copied)                \
    X(CL_EXTRAS, Text, Optional, Text, Copied)                       \
    X(Z_CHECKED, Integer, Optional, Boolean, Flag)

namespace vtq::entity {

enum class VtqTickLigneColumn : std::uint8_t { VTQ_TICKLIGNE_COLUMNS(VTQ_COLUMN_ENUMERATOR) };

inline constexpr std::array kVtqTickLigneDesc = {VTQ_TICKLIGNE_COLUMNS(VTQ_COLUMN_DESC)};
inline constexpr std::size_t kVtqTickLigneColumnCount = kVtqTickLigneDesc.size();

VTQ_TABLE_NAMING(vtq_tickligne, VtqTickLigneColumn, "VTQ_TICKLIGNE", kVtqTickLigneDesc)

constexpr std::array<VtqTickLigneColumn, kVtqTickLigneColumnCount> vtq_tickligne_columns() {
    return all_columns<VtqTickLigneColumn, kVtqTickLigneColumnCount>();
}

constexpr ColumnDef vtq_tickligne_column_def(VtqTickLigneColumn c) {
    return column_def(kVtqTickLigneDesc[static_cast<std::size_t>(c)]);
}

struct VtqTickLigne {
    VTQ_TICKLIGNE_COLUMNS(VTQ_STORED_FIELD)
    bool operator==(const VtqTickLigne&) const = default;
};

#define VTQ_RECORD VtqTickLigne
inline constexpr auto kVtqTickLigneFields = std::tuple{VTQ_TICKLIGNE_COLUMNS(VTQ_FIELD_REF)};
#undef VTQ_RECORD

struct VtqTickLigneChangeSet {
    VTQ_TICKLIGNE_COLUMNS(VTQ_TRACKED_FIELD)
    bool operator==(const VtqTickLigneChangeSet&) const = default;
};

// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickligne_change_set_get(const VtqTickLigneChangeSet& cs, VtqTickLigneColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickligne_change_set_take(VtqTickLigneChangeSet& cs, VtqTickLigneColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickligne_primary_key_name();

// Traits for the statement builders.
struct VtqTickLigneTable {
    using Column = VtqTickLigneColumn;
    using Record = VtqTickLigne;
    using ChangeSet = VtqTickLigneChangeSet;
    static constexpr std::string_view kName = vtq_tickligne_table_name;
    static constexpr const auto& kColumns = kVtqTickLigneDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickligne_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickligne_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity
