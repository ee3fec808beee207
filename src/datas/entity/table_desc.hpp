#pragma once
// The vocabulary in which every table is described once, in a data-only file of its own
// (src/datas/entity/tables/<module>.def). A description is three kinds of line:
//
//   TABLE(NAME, module, StoredRecord, ListRecord | _, FIELD_ORDER | BYTE_ORDER)
//   COL(NAME, sql, null, dflt, hist, stored, list, wire, rule, sync)
//   FIELD(NAME, list)          a list-record field that no column backs (always null)
//
// in record order, key first. A COL line's attributes:
//   sql     integer | real | text | varchar(N)          the declared type (its current one)
//   null    NN (NOT NULL) | NL (NULL) | UN (neither stated), as the creating module states it
//   dflt    _ | ZERO | EMPTY                            DEFAULT 0 / DEFAULT '' of the creation
//   hist    C    created by the table's module, at this place
//           CN   created by the table's module, one place later than the record has it
//           ADD  added later by an ADD COLUMN module of a migration list
//           I72  created as integer; the line-table rebuild of 7.3 made it real
//           V72  only the 7.2 creation has it (the 7.3 creation of the table leaves it out)
//   stored  REQ | OPT | _   the stored record's field: required, optional, none
//   list    i s b n t j _   kind in the list record (see ListKind), _: not in it
//   wire    Int32 Decimal Text Boolean Json _   kind in the wire record, _: not carried
//   rule    Key Copied ValueOrZero Flag CopiedOnInsert FlagOnInsert Kept _
//           how a received wire field becomes the column's change (see WriteRule)
//   sync    INT INT0 TEXT TEXTE DEC FLAG JSON _   the sync-down's conversion of the column
//
// Consumers expand the lines with the macros of their need: define TABLE, COL and FIELD (or
// let def_open.hpp default them to nothing), include the .def, then include def_close.hpp.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vtq::entity {

enum class SqlKind : std::uint8_t { Integer, Real, Text, Varchar };

struct SqlType {
    SqlKind kind;
    int length = 0;  // varchar only
    constexpr bool operator==(const SqlType&) const = default;
};

// What the creating statement says of NULL; unstated columns accept NULL too.
enum class Nullability : std::uint8_t { NotNull, Null, Unstated };
enum class Default : std::uint8_t { None, Zero, EmptyText };
enum class History : std::uint8_t {
    Created,
    CreatedAfterNext,
    Added,
    IntegerIn72,
    Only72,
    NoColumn
};

// The kind of a stored value (decimals held as REAL, read through a 64-bit float).
enum class ColumnType : std::uint8_t { Integer, String, Text, Decimal };
enum class Presence : std::uint8_t { Required, Optional, None };
enum class ListKind : std::uint8_t {
    None,
    Int32,        // i: a JSON integer
    Text,         // s: a JSON string
    Boolean,      // b: an integer column answered true/false
    Decimal,      // n: a JSON number, 0.0 when absent
    DecimalText,  // t: a JSON string of the decimal's exact text
    Json,         // j: a text column holding JSON, answered as the JSON value
};
// Json: any JSON value, held whole; stored as its compact text.
enum class WireKind : std::uint8_t { None, Int32, Decimal, Text, Boolean, Json };
enum class WriteRule : std::uint8_t {
    None,
    Key,          // the wire value when present (even 0), else not set: the database numbers it
    Copied,       // the wire value, NULL when absent
    ValueOrZero,  // the wire value, 0 when absent
    Flag,         // 1 for true, 0 for false or absent
    // Written when a received record becomes a new row, never by the update of a stored row,
    // which keeps the stored value whatever the record holds.
    CopiedOnInsert,  // as Copied on insert
    FlagOnInsert,    // as Flag on insert
    Kept,            // never written from a received record: insert leaves it to the table
};
enum class SyncKind : std::uint8_t {
    None,
    Integer,
    IntegerOrZero,
    Text,
    TextOrEmpty,
    Decimal,
    Flag,
    JsonText,
};

// The kind of a value as change sets and statements carry it.
enum class ValueKind : std::uint8_t { Int32, Decimal, Text };

constexpr ColumnType column_type(SqlType sql) {
    switch (sql.kind) {
        case SqlKind::Integer:
            return ColumnType::Integer;
        case SqlKind::Real:
            return ColumnType::Decimal;
        case SqlKind::Text:
            return ColumnType::Text;
        case SqlKind::Varchar:
            return ColumnType::String;
    }
    return ColumnType::String;
}

// One line of a description: a column, or a list field without a column.
struct ColumnDesc {
    std::string_view name;
    SqlType sql;
    Nullability null;
    Default dflt;
    History history;
    Presence presence;
    ListKind list;
    WireKind wire;
    WriteRule rule;
    SyncKind sync;

    constexpr bool is_column() const { return history != History::NoColumn; }
    constexpr ColumnType type() const { return column_type(sql); }
    constexpr ValueKind kind() const {
        switch (type()) {
            case ColumnType::Integer:
                return ValueKind::Int32;
            case ColumnType::Decimal:
                return ValueKind::Decimal;
            case ColumnType::String:
            case ColumnType::Text:
                return ValueKind::Text;
        }
        return ValueKind::Text;
    }
    constexpr bool required() const { return presence == Presence::Required; }
};

enum class KeyOrder : std::uint8_t { FieldOrder, ByteOrder };

struct TableHead {
    std::string_view name;         // the SQL name
    std::string_view module;       // the entity module, lower case
    std::string_view stored_name;  // the stored record's type name
    std::string_view list_name;    // the list record's type name, empty when there is none
    KeyOrder order;                // order of the answer's keys
};

// A described table: its head and its lines in record order, the key first.
struct TableDesc {
    const TableHead* head;
    std::span<const ColumnDesc> lines;

    constexpr std::string_view name() const { return head->name; }
    constexpr const ColumnDesc& key() const { return lines.front(); }
    constexpr bool has_list_record() const { return !head->list_name.empty(); }
    // The line of that column, or nullptr.
    constexpr const ColumnDesc* find(std::string_view column) const {
        for (const ColumnDesc& c : lines)
            if (c.is_column() && c.name == column) return &c;
        return nullptr;
    }
};

// A column's definition as the data layer consults it: its declared kind and whether the stored
// record may hold NULL.
struct ColumnDef {
    ColumnType type;
    bool nullable;
    constexpr bool operator==(const ColumnDef&) const = default;
};

constexpr ColumnDef column_def(const ColumnDesc& desc) {
    return {desc.type(), desc.presence == Presence::Optional};
}

}  // namespace vtq::entity

// The tokens of a description line, as values.
#define VTQ_SQL_integer \
    ::vtq::entity::SqlType { ::vtq::entity::SqlKind::Integer }
#define VTQ_SQL_real \
    ::vtq::entity::SqlType { ::vtq::entity::SqlKind::Real }
#define VTQ_SQL_text \
    ::vtq::entity::SqlType { ::vtq::entity::SqlKind::Text }
#define VTQ_SQL_varchar(N) \
    ::vtq::entity::SqlType { ::vtq::entity::SqlKind::Varchar, N }
#define VTQ_CT_integer ::vtq::entity::ColumnType::Integer
#define VTQ_CT_real ::vtq::entity::ColumnType::Decimal
#define VTQ_CT_text ::vtq::entity::ColumnType::Text
#define VTQ_CT_varchar(N) ::vtq::entity::ColumnType::String
#define VTQ_NULL_NN ::vtq::entity::Nullability::NotNull
#define VTQ_NULL_NL ::vtq::entity::Nullability::Null
#define VTQ_NULL_UN ::vtq::entity::Nullability::Unstated
#define VTQ_DFLT__ ::vtq::entity::Default::None
#define VTQ_DFLT_ZERO ::vtq::entity::Default::Zero
#define VTQ_DFLT_EMPTY ::vtq::entity::Default::EmptyText
#define VTQ_HIST_C ::vtq::entity::History::Created
#define VTQ_HIST_CN ::vtq::entity::History::CreatedAfterNext
#define VTQ_HIST_ADD ::vtq::entity::History::Added
#define VTQ_HIST_I72 ::vtq::entity::History::IntegerIn72
#define VTQ_HIST_V72 ::vtq::entity::History::Only72
#define VTQ_STORED_REQ ::vtq::entity::Presence::Required
#define VTQ_STORED_OPT ::vtq::entity::Presence::Optional
#define VTQ_STORED__ ::vtq::entity::Presence::None
#define VTQ_LIST__ ::vtq::entity::ListKind::None
#define VTQ_LIST_i ::vtq::entity::ListKind::Int32
#define VTQ_LIST_s ::vtq::entity::ListKind::Text
#define VTQ_LIST_b ::vtq::entity::ListKind::Boolean
#define VTQ_LIST_n ::vtq::entity::ListKind::Decimal
#define VTQ_LIST_t ::vtq::entity::ListKind::DecimalText
#define VTQ_LIST_j ::vtq::entity::ListKind::Json
#define VTQ_WIRE__ ::vtq::entity::WireKind::None
#define VTQ_WIRE_Int32 ::vtq::entity::WireKind::Int32
#define VTQ_WIRE_Decimal ::vtq::entity::WireKind::Decimal
#define VTQ_WIRE_Text ::vtq::entity::WireKind::Text
#define VTQ_WIRE_Boolean ::vtq::entity::WireKind::Boolean
#define VTQ_WIRE_Json ::vtq::entity::WireKind::Json
#define VTQ_RULE__ ::vtq::entity::WriteRule::None
#define VTQ_RULE_Key ::vtq::entity::WriteRule::Key
#define VTQ_RULE_Copied ::vtq::entity::WriteRule::Copied
#define VTQ_RULE_ValueOrZero ::vtq::entity::WriteRule::ValueOrZero
#define VTQ_RULE_Flag ::vtq::entity::WriteRule::Flag
#define VTQ_RULE_CopiedOnInsert ::vtq::entity::WriteRule::CopiedOnInsert
#define VTQ_RULE_FlagOnInsert ::vtq::entity::WriteRule::FlagOnInsert
#define VTQ_RULE_Kept ::vtq::entity::WriteRule::Kept
#define VTQ_SYNC__ ::vtq::entity::SyncKind::None
#define VTQ_SYNC_INT ::vtq::entity::SyncKind::Integer
#define VTQ_SYNC_INT0 ::vtq::entity::SyncKind::IntegerOrZero
#define VTQ_SYNC_TEXT ::vtq::entity::SyncKind::Text
#define VTQ_SYNC_TEXTE ::vtq::entity::SyncKind::TextOrEmpty
#define VTQ_SYNC_DEC ::vtq::entity::SyncKind::Decimal
#define VTQ_SYNC_FLAG ::vtq::entity::SyncKind::Flag
#define VTQ_SYNC_JSON ::vtq::entity::SyncKind::JsonText
#define VTQ_ORDER_FIELD_ORDER ::vtq::entity::KeyOrder::FieldOrder
#define VTQ_ORDER_BYTE_ORDER ::vtq::entity::KeyOrder::ByteOrder

// A description line as a ColumnDesc value.
#define VTQ_COL_DESC(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC)     \
    ::vtq::entity::ColumnDesc{#NAME,           VTQ_SQL_##SQL,   VTQ_NULL_##NUL,      \
                              VTQ_DFLT_##DFLT, VTQ_HIST_##HIST, VTQ_STORED_##STORED, \
                              VTQ_LIST_##LIST, VTQ_WIRE_##WIRE, VTQ_RULE_##RULE,     \
                              VTQ_SYNC_##SYNC},
#define VTQ_FIELD_DESC(NAME, LIST)                                                  \
    ::vtq::entity::ColumnDesc{#NAME,                                                \
                              ::vtq::entity::SqlType{::vtq::entity::SqlKind::Text}, \
                              ::vtq::entity::Nullability::Null,                     \
                              ::vtq::entity::Default::None,                         \
                              ::vtq::entity::History::NoColumn,                     \
                              ::vtq::entity::Presence::None,                        \
                              VTQ_LIST_##LIST,                                      \
                              ::vtq::entity::WireKind::None,                        \
                              ::vtq::entity::WriteRule::None,                       \
                              ::vtq::entity::SyncKind::None},
