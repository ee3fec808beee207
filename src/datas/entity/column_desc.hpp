#pragma once
// The vocabulary in which every table of the ticket store is described once. Each entity module
// lists its columns in table order as an X-macro
//     X(NAME, TYPE, PRESENCE, WIRE, RULE)
// and everything else (column enumeration, name table, stored record, change set, wire record,
// row readers, SELECT/INSERT/UPDATE column lists) is generated from that list:
//   TYPE      ColumnType: Integer, String (text without a length), Text (long text), Decimal
//   PRESENCE  Presence of the field in the stored record: Required or Optional (NULL allowed)
//   WIRE      WireKind of the field in the wire record (always optional there): Int32, Decimal,
//             Text, Boolean, or None when the wire record does not carry the column
//   RULE      WriteRule by which a received wire field becomes the column's change: Key,
//             Copied, ValueOrZero, Flag, or None where no conversion from the wire writes it
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/decimal.hpp"

namespace vtq::entity {

enum class ColumnType : std::uint8_t { Integer, String, Text, Decimal };
enum class Presence : std::uint8_t { Required, Optional };
enum class WireKind : std::uint8_t { None, Int32, Decimal, Text, Boolean };
enum class WriteRule : std::uint8_t {
    None,
    Key,          // the wire value when present (even 0), else not set: the database numbers it
    Copied,       // the wire value, NULL when absent
    ValueOrZero,  // the wire value, 0 when absent
    Flag,         // 1 for true, 0 for false or absent
};

// The kind of a stored value, as the change sets and statements carry it.
enum class ValueKind : std::uint8_t { Int32, Decimal, Text };

struct ColumnDesc {
    std::string_view name;
    ColumnType type;
    Presence presence;
    WireKind wire;
    WriteRule rule;

    constexpr ValueKind kind() const {
        switch (type) {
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

// A column's definition as the data layer consults it: its declared kind and whether it may be
// NULL (exactly when the stored record's field is optional). No column of these tables is
// unique, indexed, defaulted or commented, and none has an enumerated kind.
struct ColumnDef {
    ColumnType type;
    bool nullable;
    constexpr bool operator==(const ColumnDef&) const = default;
};

constexpr ColumnDef column_def(const ColumnDesc& desc) {
    return {desc.type, desc.presence == Presence::Optional};
}

// Field types of the generated records.
template <ColumnType T>
struct ValueOf {
    using type = std::string;
};
template <>
struct ValueOf<ColumnType::Integer> {
    using type = std::int32_t;
};
template <>
struct ValueOf<ColumnType::Decimal> {
    using type = Decimal;
};

template <ColumnType T, Presence P>
using stored_t = std::conditional_t<P == Presence::Required, typename ValueOf<T>::type,
                                    std::optional<typename ValueOf<T>::type>>;

template <WireKind W>
struct WireOf;
template <>
struct WireOf<WireKind::Int32> {
    using type = std::int32_t;
};
template <>
struct WireOf<WireKind::Decimal> {
    using type = Decimal;
};
template <>
struct WireOf<WireKind::Text> {
    using type = std::string;
};
template <>
struct WireOf<WireKind::Boolean> {
    using type = bool;
};

// Every wire field is optional: absent or a value.
template <WireKind W>
using wire_t = std::optional<typename WireOf<W>::type>;

// One field of a record under its column's name: what a row reader reads and what a JSON key
// table maps (the key is the name; the kind follows from T).
template <class Record, class T>
struct FieldRef {
    std::string_view name;
    T Record::*member;
};

// The columns of an enumeration with N values, in index order.
template <class Column, std::size_t N>
constexpr std::array<Column, N> all_columns() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Column, N>{static_cast<Column>(I)...};
    }
    (std::make_index_sequence<N>{});
}

}  // namespace vtq::entity

// Expansion helpers for the X-macro lists.
#define VTQ_COLUMN_ENUMERATOR(NAME, TYPE, PRESENCE, WIRE, RULE) NAME,
#define VTQ_COLUMN_DESC(NAME, TYPE, PRESENCE, WIRE, RULE)                                       \
    ::vtq::entity::ColumnDesc{#NAME, ::vtq::entity::ColumnType::TYPE,                           \
                              ::vtq::entity::Presence::PRESENCE, ::vtq::entity::WireKind::WIRE, \
                              ::vtq::entity::WriteRule::RULE},
#define VTQ_COLUMN_COUNT(NAME, TYPE, PRESENCE, WIRE, RULE) +1
#define VTQ_STORED_FIELD(NAME, TYPE, PRESENCE, WIRE, RULE)                                      \
    ::vtq::entity::stored_t<::vtq::entity::ColumnType::TYPE, ::vtq::entity::Presence::PRESENCE> \
        NAME{};
#define VTQ_TRACKED_FIELD(NAME, TYPE, PRESENCE, WIRE, RULE)                            \
    ::vtq::entity::Tracked<::vtq::entity::stored_t<::vtq::entity::ColumnType::TYPE,    \
                                                   ::vtq::entity::Presence::PRESENCE>> \
        NAME{};
// Wire fields exist only for the columns that the wire record carries.
#define VTQ_WIRE_FIELD(NAME, TYPE, PRESENCE, WIRE, RULE) VTQ_WIRE_FIELD_##WIRE(NAME)
#define VTQ_WIRE_FIELD_None(NAME)
#define VTQ_WIRE_FIELD_Int32(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Int32> NAME;
#define VTQ_WIRE_FIELD_Decimal(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Decimal> NAME;
#define VTQ_WIRE_FIELD_Text(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Text> NAME;
#define VTQ_WIRE_FIELD_Boolean(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Boolean> NAME;
// A FieldRef entry of a record for every column of an X-macro list (VTQ_RECORD must be defined as
// the record type where the list is expanded), and for the wire record the columns it carries.
#define VTQ_FIELD_REF(NAME, TYPE, PRESENCE, WIRE, RULE) \
    ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF(NAME, TYPE, PRESENCE, WIRE, RULE) VTQ_WIRE_FIELD_REF_##WIRE(NAME)
#define VTQ_WIRE_FIELD_REF_None(NAME)
#define VTQ_WIRE_FIELD_REF_Int32(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Decimal(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Text(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Boolean(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
