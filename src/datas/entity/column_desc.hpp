#pragma once
// What the table descriptions (tables/<module>.def, see table_desc.hpp) expand to in the typed
// records of the ticket store: field types of the stored, change-tracking and wire records, and
// the macros that turn a COL line into a field, a FieldRef or an enumerator. A consumer writes
//     #define VTQ_DEF_FILE "datas/entity/tables/<module>.def"
//     #define COL VTQ_STORED_FIELD
//     #include "datas/entity/expand.hpp"
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "datas/entity/registry.hpp"
#include "datas/entity/table_desc.hpp"
#include "decimal/decimal.hpp"
#include "json/field_tuple.hpp"
#include "json/value.hpp"

namespace vtq::entity {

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
template <>
struct WireOf<WireKind::Json> {
    using type = json::Value;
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

// Expansion helpers for the COL lines of a description.
#define VTQ_COLUMN_ENUMERATOR(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) NAME,
#define VTQ_STORED_FIELD(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    ::vtq::entity::stored_t<VTQ_CT_##SQL, VTQ_STORED_##STORED> NAME{};
#define VTQ_TRACKED_FIELD(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    ::vtq::entity::Tracked<::vtq::entity::stored_t<VTQ_CT_##SQL, VTQ_STORED_##STORED>> NAME{};
// Wire fields exist only for the columns that the wire record carries.
#define VTQ_WIRE_FIELD(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    VTQ_WIRE_FIELD_##WIRE(NAME)
#define VTQ_WIRE_FIELD__(NAME)
#define VTQ_WIRE_FIELD_Int32(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Int32> NAME;
#define VTQ_WIRE_FIELD_Decimal(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Decimal> NAME;
#define VTQ_WIRE_FIELD_Text(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Text> NAME;
#define VTQ_WIRE_FIELD_Boolean(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Boolean> NAME;
#define VTQ_WIRE_FIELD_Json(NAME) ::vtq::entity::wire_t<::vtq::entity::WireKind::Json> NAME;
// A FieldRef entry of a record for every column (VTQ_RECORD must be defined as the record type
// where the lines are expanded), and for the wire record the columns it carries.
#define VTQ_FIELD_REF(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    VTQ_WIRE_FIELD_REF_##WIRE(NAME)
#define VTQ_WIRE_FIELD_REF__(NAME)
#define VTQ_WIRE_FIELD_REF_Int32(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Decimal(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Text(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Boolean(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
#define VTQ_WIRE_FIELD_REF_Json(NAME) ::vtq::entity::FieldRef{#NAME, &VTQ_RECORD::NAME},
