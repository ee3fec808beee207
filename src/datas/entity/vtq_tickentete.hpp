#pragma once
// The ticket header table VTQ_TICKENTETE, described once: its 89 columns in table order with
// their kinds and presence in the stored record. From this list come the column enumeration and
// names, the stored record VtqTickEntete, the change-tracking record through which headers are
// inserted and updated, and (in dtos/) the list record VtqTickItemEnteteDto.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "datas/db/db_err.hpp"
#include "datas/entity/change_set.hpp"
#include "datas/entity/column_desc.hpp"
#include "datas/entity/table_naming.hpp"

namespace vtq::db {
class Row;
}

// X(NAME, TYPE, PRESENCE, WIRE, RULE): see column_desc.hpp. The header's write rules belong to
// its data access, which defaults the required columns itself.
#define VTQ_TICKENTETE_COLUMNS(X)                               \
    X(ID, Integer, Required, Int32, None)                       \
    X(MD_DOGID, String, Optional, Text, None)                   \
    X(MD_SITEGID, String, Optional, Text, None)                 \
    X(MD_SITE, String, Optional, Text, None)                    \
    X(MD_CAISSE, String, Optional, Text, None)                  \
    X(MD_CAISSE_LIB, String, Optional, Text, None)              \
    X(MD_CAISSIERGID, String, Optional, Text, None)             \
    X(MD_CAISSIER, String, Optional, Text, None)                \
    X(MD_CAISSIER_LIB, String, Optional, Text, None)            \
    X(MD_CAISSE_SESSION, String, Optional, Text, None)          \
    X(MD_LOCALGID, String, Optional, Text, None)                \
    X(MD_DATE_CREATION, String, Optional, Text, None)           \
    X(MD_CBMARQ, Integer, Optional, Int32, None)                \
    X(DO_PIECE, String, Optional, Text, None)                   \
    X(DO_PIECE_INTERNAL, String, Optional, Text, None)          \
    X(DO_DATE, String, Optional, Text, None)                    \
    X(DO_DATE_UTC, String, Optional, Text, None)                \
    X(CO_NO, Integer, Optional, Int32, None)                    \
    X(CO_LIB, String, Optional, Text, None)                     \
    X(DO_DEVISE, Integer, Required, Int32, None)                \
    X(DO_DEVISELIB, String, Optional, Text, None)               \
    X(DO_DEVISE_FORMAT, String, Optional, Text, None)           \
    X(DO_DEVISE_INV, Integer, Required, Int32, None)            \
    X(DO_COURS, Decimal, Required, Decimal, None)               \
    X(DO_REF, String, Required, Text, None)                     \
    X(DO_COORD02, String, Required, Text, None)                 \
    X(DO_COORD03, String, Required, Text, None)                 \
    X(DO_COORD04, String, Required, Text, None)                 \
    X(DO_TIERS, String, Optional, Text, None)                   \
    X(CT_INTITULE, String, Optional, Text, None)                \
    X(CT_TAUX01, Decimal, Optional, Decimal, None)              \
    X(DO_REM_CONFLICT_MODE, Decimal, Optional, Decimal, None)   \
    X(DO_TOTALHT, Decimal, Required, Decimal, None)             \
    X(DO_TOTALHTNET, Decimal, Required, Decimal, None)          \
    X(DO_TOTALTTC, Decimal, Required, Decimal, None)            \
    X(DO_TOTALTTC_P, Decimal, Required, Decimal, None)          \
    X(DO_SOLDETTC, Decimal, Required, Decimal, None)            \
    X(DO_NETAPAYER, Decimal, Required, Decimal, None)           \
    X(DO_MONTANTREGLE, Decimal, Required, Decimal, None)        \
    X(DO_TAXES, Decimal, Optional, Decimal, None)               \
    X(ZSYNCUP_FLAG, Integer, Required, Int32, None)             \
    X(ZSYNCUP_STATUS, String, Optional, Text, None)             \
    X(ZSYNCUP_ERROR_MESSAGE, String, Optional, Text, None)      \
    X(ZSYNCUP_DATETIME, String, Optional, Text, None)           \
    X(ZSYNCUP_FEEDID, String, Optional, Text, None)             \
    X(ZTICKET_STATUS, Integer, Optional, Int32, None)           \
    X(ZSTORAGE_MODE, Integer, Optional, Int32, None)            \
    X(LC_CARTE_NUM, String, Optional, Text, None)               \
    X(DE_NO, Integer, Optional, Int32, None)                    \
    X(DE_INTITULE, String, Optional, Text, None)                \
    X(DO_SOUCHE, Integer, Optional, Int32, None)                \
    X(DO_SOUCHELIB, String, Optional, Text, None)               \
    X(CA_NUM, String, Optional, Text, None)                     \
    X(CA_INTITULE, String, Optional, Text, None)                \
    X(DO_PRINT_NB, Integer, Optional, Int32, None)              \
    X(DO_PRINT_AT, String, Optional, Text, None)                \
    X(DO_PRINT_LAST, String, Optional, Text, None)              \
    X(DO_EMAIL_NB, Integer, Optional, Int32, None)              \
    X(DO_EMAIL_AT, String, Optional, Text, None)                \
    X(DO_EMAIL_LAST, String, Optional, Text, None)              \
    X(DO_EMAIL_1, String, Optional, Text, None)                 \
    X(DO_EMAIL_2, String, Optional, Text, None)                 \
    X(DO_EMAIL_3, String, Optional, Text, None)                 \
    X(CL_EXTRAS, Text, Optional, Text, None)                    \
    X(DO_TYPE_OP, String, Optional, Text, None)                 \
    X(DO_NB_LIGNES, Integer, Optional, Int32, None)             \
    X(DO_TOT_QTE, Decimal, Optional, Decimal, None)             \
    X(VTQ_APP_VERSION, String, Optional, Text, None)            \
    X(DO_PIECE_INTERNAL_PREVIOUS, String, Optional, Text, None) \
    X(DO_SIGNATURE_OFFLINE, Integer, Optional, Int32, None)     \
    X(DO_SIGNATURE_REPORT, Integer, Optional, Int32, None)      \
    X(DO_SIGNATURE, String, Optional, Text, None)               \
    X(DO_SIGNATURE_DATETIME, String, Optional, Text, None)      \
    X(DO_SIGNATURE_PREVIOUS, String, Optional, Text, None)      \
    X(DO_TAXE_ITEMS_JSON, Text, Optional, Text, None)           \
    X(DO_SIGNATURE_DATA, Text, Optional, Text, None)            \
    X(DO_RG_ESP_RECU_TOT, Decimal, Optional, Decimal, None)     \
    X(DO_RG_ESP_RENDU_TOT, Decimal, Optional, Decimal, None)    \
    X(DO_RG_MONTANTECART, Decimal, Optional, Decimal, None)     \
    X(DO_MONTANTREGLE_F, Decimal, Optional, Decimal, None)      \
    X(DO_MOREPARAMS_JSON, Text, Optional, Text, None)           \
    X(DO_DATEDEBUT, String, Optional, Text, None)               \
    X(DO_DATEFIN, String, Optional, Text, None)                 \
    X(DO_REMISE_MT, Decimal, Optional, Decimal, None)           \
    X(ZSYNCAGENTUP_FLAG, Integer, Optional, Int32, None)        \
    X(ZSYNCAGENTUP_STATUS, String, Optional, Text, None)        \
    X(ZSYNCAGENTUP_ERROR_MESSAGE, String, Optional, Text, None) \
    X(ZSYNCAGENTUP_DATETIME, String, Optional, Text, None)      \
    X(ZSYNCAGENTUP_FEEDID, String, Optional, Text, None)

namespace vtq::entity {

enum class VtqTickEnteteColumn : std::uint8_t { VTQ_TICKENTETE_COLUMNS(VTQ_COLUMN_ENUMERATOR) };

inline constexpr std::array kVtqTickEnteteDesc = {VTQ_TICKENTETE_COLUMNS(VTQ_COLUMN_DESC)};
inline constexpr std::size_t kVtqTickEnteteColumnCount = kVtqTickEnteteDesc.size();

VTQ_TABLE_NAMING(vtq_tickentete, VtqTickEnteteColumn, "VTQ_TICKENTETE", kVtqTickEnteteDesc)

// The header module calls the text form "to_text".
inline std::string vtq_tickentete_table_to_text() { return vtq_tickentete_table_text(); }
inline std::string vtq_tickentete_column_to_text(VtqTickEnteteColumn c) {
    return vtq_tickentete_column_text(c);
}

// Column iteration: ID first, ZSYNCAGENTUP_FEEDID last.
constexpr std::array<VtqTickEnteteColumn, kVtqTickEnteteColumnCount> vtq_tickentete_columns() {
    return all_columns<VtqTickEnteteColumn, kVtqTickEnteteColumnCount>();
}

struct VtqTickEntete {
    VTQ_TICKENTETE_COLUMNS(VTQ_STORED_FIELD)
    bool operator==(const VtqTickEntete&) const = default;
};

#define VTQ_RECORD VtqTickEntete
inline constexpr auto kVtqTickEnteteFields = std::tuple{VTQ_TICKENTETE_COLUMNS(VTQ_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 89 columns under prefix + name; the first failing read is the result.
std::expected<VtqTickEntete, db::DbErr> vtq_tickentete_model_from_row(const db::Row& row,
                                                                      std::string_view prefix);

struct VtqTickEnteteTracked {
    VTQ_TICKENTETE_COLUMNS(VTQ_TRACKED_FIELD)
    bool operator==(const VtqTickEnteteTracked&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickEnteteTracked vtq_tickentete_into_tracked(VtqTickEntete record);
// The column's change with a copy of its value.
ColumnChange vtq_tickentete_tracked_get(const VtqTickEnteteTracked& cs, VtqTickEnteteColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickentete_tracked_take(VtqTickEnteteTracked& cs, VtqTickEnteteColumn c);

// Traits for the statement builders.
struct VtqTickEnteteTable {
    using Column = VtqTickEnteteColumn;
    using Record = VtqTickEntete;
    using ChangeSet = VtqTickEnteteTracked;
    static constexpr std::string_view kName = vtq_tickentete_table_name;
    static constexpr const auto& kColumns = kVtqTickEnteteDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickentete_tracked_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) { return vtq_tickentete_tracked_take(cs, c); }
};

}  // namespace vtq::entity
