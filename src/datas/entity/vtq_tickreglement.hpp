#pragma once
// The ticket payment table VTQ_TICKREGLEMENT, described once: its 35 columns in the record's
// order with their kinds, presence in the stored record, kinds in the wire record
// VtqTickItemReglementDto and the rule by which a received payment fills each column.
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

// X(NAME, TYPE, PRESENCE, WIRE, RULE): see column_desc.hpp. This is the record's order (MD_DOGID
// before PK_ID); the table created by the migrations puts PK_ID first, so every statement names its
// columns.
#define VTQ_TICKREGLEMENT_COLUMNS(X)                         \
    X(ID, Integer, Required, Int32, Key)                     \
    X(MD_DOGID, String, Optional, Text, Copied)              \
    X(PK_ID, String, Optional, Text, Copied)                 \
    X(MD_SITEGID, String, Optional, Text, Copied)            \
    X(MD_SITE, String, Optional, Text, Copied)               \
    X(MD_CAISSE, String, Optional, Text, Copied)             \
    X(MD_CAISSIERGID, String, Optional, Text, Copied)        \
    X(MD_CAISSIER, String, Optional, Text, Copied)           \
    X(MD_CAISSE_SESSION, String, Optional, Text, Copied)     \
    X(MD_LOCALGID, String, Optional, Text, Copied)           \
    X(MD_DATE_CREATION, String, Optional, Text, Copied)      \
    X(MD_CBMARQ, Integer, Optional, Int32, Copied)           \
    X(RG_NO_INTERNAL, Integer, Optional, Int32, Copied)      \
    X(DO_PIECE, String, Optional, Text, Copied)              \
    X(DO_PIECE_INTERNAL, String, Optional, Text, Copied)     \
    X(RG_DATE, String, Optional, Text, Copied)               \
    X(N_REGLEMENT_MODE, String, Optional, Text, Copied)      \
    X(N_REGLEMENT, String, Optional, Text, Copied)           \
    X(N_REGLEMENTLIB, String, Optional, Text, Copied)        \
    X(RG_MONTANT, Decimal, Optional, Decimal, Copied)        \
    X(RG_PROV, Decimal, Optional, Decimal, Copied)           \
    X(N_DEVISE_ENABLE, Integer, Optional, Boolean, Flag)     \
    X(N_DEVISE, Decimal, Optional, Decimal, Copied)          \
    X(N_DEVISE_LIB, String, Optional, Text, Copied)          \
    X(RG_MONTANTDEV, Decimal, Optional, Decimal, Copied)     \
    X(RG_COURS, Decimal, Optional, Decimal, Copied)          \
    X(RG_REFERENCE, String, Optional, Text, Copied)          \
    X(RG_ECART, Decimal, Optional, Decimal, Copied)          \
    X(JO_NUMECART, String, Optional, Text, Copied)           \
    X(CG_NUMECART, String, Optional, Text, Copied)           \
    X(RG_MONTANTECART, Decimal, Optional, Decimal, Copied)   \
    X(RG_MONTANTECART_F, Decimal, Optional, Decimal, Copied) \
    X(RG_ESP_RECU, Decimal, Optional, Decimal, Copied)       \
    X(RG_ESP_RENDU, Decimal, Optional, Decimal, Copied)      \
    X(RG_MONTANT_F, Decimal, Optional, Decimal, Copied)

namespace vtq::entity {

enum class VtqTickReglementColumn : std::uint8_t {
    VTQ_TICKREGLEMENT_COLUMNS(VTQ_COLUMN_ENUMERATOR)
};

inline constexpr std::array kVtqTickReglementDesc = {VTQ_TICKREGLEMENT_COLUMNS(VTQ_COLUMN_DESC)};
inline constexpr std::size_t kVtqTickReglementColumnCount = kVtqTickReglementDesc.size();

VTQ_TABLE_NAMING(vtq_tickreglement, VtqTickReglementColumn, "VTQ_TICKREGLEMENT",
                 kVtqTickReglementDesc)

constexpr std::array<VtqTickReglementColumn, kVtqTickReglementColumnCount>
vtq_tickreglement_columns() {
    return all_columns<VtqTickReglementColumn, kVtqTickReglementColumnCount>();
}

struct VtqTickReglement {
    VTQ_TICKREGLEMENT_COLUMNS(VTQ_STORED_FIELD)
    bool operator==(const VtqTickReglement&) const = default;
};

#define VTQ_RECORD VtqTickReglement
inline constexpr auto kVtqTickReglementFields =
    std::tuple{VTQ_TICKREGLEMENT_COLUMNS(VTQ_FIELD_REF)};
#undef VTQ_RECORD

// Reads the 35 columns under prefix + name; ID is required, the others optional.
std::expected<VtqTickReglement, db::DbErr> vtq_tickreglement_model_from_row(
    const db::Row& row, std::string_view prefix);

struct VtqTickReglementChangeSet {
    VTQ_TICKREGLEMENT_COLUMNS(VTQ_TRACKED_FIELD)
    bool operator==(const VtqTickReglementChangeSet&) const = default;
};

// Every column unchanged, with the stored value; the texts move.
VtqTickReglementChangeSet vtq_tickreglement_into_change_set(VtqTickReglement record);
// The column's change with a copy of its value; the change set is left as it was.
ColumnChange vtq_tickreglement_change_set_get(const VtqTickReglementChangeSet& cs,
                                              VtqTickReglementColumn c);
// The column's change with its value moved out; the column is left not set.
ColumnChange vtq_tickreglement_change_set_take(VtqTickReglementChangeSet& cs,
                                               VtqTickReglementColumn c);

// The key's column names, as a new list: "ID".
std::vector<std::string> vtq_tickreglement_primary_key_name();

// Traits for the statement builders.
struct VtqTickReglementTable {
    using Column = VtqTickReglementColumn;
    using Record = VtqTickReglement;
    using ChangeSet = VtqTickReglementChangeSet;
    static constexpr std::string_view kName = vtq_tickreglement_table_name;
    static constexpr const auto& kColumns = kVtqTickReglementDesc;
    static ColumnChange get(const ChangeSet& cs, Column c) {
        return vtq_tickreglement_change_set_get(cs, c);
    }
    static ColumnChange take(ChangeSet& cs, Column c) {
        return vtq_tickreglement_change_set_take(cs, c);
    }
};

}  // namespace vtq::entity
