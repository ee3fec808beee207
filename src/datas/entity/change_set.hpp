#pragma once
// The change-tracking value of one column and the generic column value that the statement
// builders consume. A column is not set (it takes no part in the statement), set (to be
// written) or unchanged (the value the row already holds: an INSERT writes it, an UPDATE does
// not). An absent value keeps its kind: a text without value stays a text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "datas/entity/column_desc.hpp"
#include "decimal/decimal.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace vtq::entity {

enum class ChangeState : std::uint8_t { NotSet, Set, Unchanged };

template <class T>
struct Tracked {
    ChangeState state = ChangeState::NotSet;
    T value{};

    static Tracked set_to(T v) { return {ChangeState::Set, std::move(v)}; }
    static Tracked unchanged(T v) { return {ChangeState::Unchanged, std::move(v)}; }
    void set(T v) {
        state = ChangeState::Set;
        value = std::move(v);
    }
    bool operator==(const Tracked&) const = default;
};

// A value of one of the three kinds, absent meaning NULL.
using ColumnValue =
    std::variant<std::optional<std::int32_t>, std::optional<Decimal>, std::optional<std::string>>;

struct ColumnChange {
    ChangeState state = ChangeState::NotSet;
    ColumnValue value;  // of the column's kind; absent when not set

    bool operator==(const ColumnChange&) const = default;
};

ValueKind kind_of(const ColumnValue& value);
bool is_null(const ColumnValue& value);

namespace detail {

template <class T>
struct KindValue;
template <>
struct KindValue<std::int32_t> {
    using type = std::optional<std::int32_t>;
};
template <>
struct KindValue<Decimal> {
    using type = std::optional<Decimal>;
};
template <>
struct KindValue<std::string> {
    using type = std::optional<std::string>;
};
template <class T>
struct KindValue<std::optional<T>> : KindValue<T> {};

template <class T>
ColumnValue as_column_value(T&& v) {
    using V = typename KindValue<std::remove_cvref_t<T>>::type;
    return ColumnValue(std::in_place_type<V>, std::forward<T>(v));
}

}  // namespace detail

// The column's change with a copy of its value; the field is left as it was.
template <class T>
ColumnChange change_of(const Tracked<T>& field) {
    using V = typename detail::KindValue<T>::type;
    if (field.state == ChangeState::NotSet)
        return {ChangeState::NotSet, ColumnValue(std::in_place_type<V>)};
    return {field.state, detail::as_column_value(field.value)};
}

// The column's change with its value moved out; the field is left not set.
template <class T>
ColumnChange take_change(Tracked<T>& field) {
    using V = typename detail::KindValue<T>::type;
    ColumnChange out{field.state, ColumnValue(std::in_place_type<V>)};
    if (field.state != ChangeState::NotSet)
        out.value = detail::as_column_value(std::move(field.value));
    field = Tracked<T>{};
    return out;
}

}  // namespace vtq::entity

namespace vtq::entity {

namespace detail {

// A received JSON value is stored as its compact text (a string keeps its quotes).
inline std::optional<std::string> stored_form(std::optional<json::Value>&& wire) {
    if (!wire) return std::nullopt;
    std::string text;
    json::JsonWriter w(text);
    w.value(*wire);
    return text;
}
template <class W>
std::optional<W> stored_form(std::optional<W>&& wire) {
    return std::move(wire);
}

}  // namespace detail

// How a received wire field becomes its column's change on insert (see WriteRule); the update of
// a stored row applies only Copied and Flag (VTQ_UPDATE_FROM_WIRE).
template <WriteRule R, class T, class W>
void apply_rule(Tracked<T>& field, std::optional<W>&& wire) {
    if constexpr (R == WriteRule::CopiedOnInsert) {
        apply_rule<WriteRule::Copied>(field, std::move(wire));
    } else if constexpr (R == WriteRule::FlagOnInsert) {
        apply_rule<WriteRule::Flag>(field, std::move(wire));
    } else if constexpr (R == WriteRule::Key) {
        if (wire) {
            field.set(T(*wire));
        } else {
            field = Tracked<T>{};
        }
    } else if constexpr (R == WriteRule::Copied) {
        field.set(T(detail::stored_form(std::move(wire))));
    } else if constexpr (R == WriteRule::ValueOrZero) {
        // The kind's zero: 0, the decimal 0 or the empty text.
        using V = typename detail::KindValue<T>::type::value_type;
        field.set(T(wire ? V(std::move(*wire)) : V{}));
    } else if constexpr (R == WriteRule::Flag) {
        field.set(T(wire.value_or(false) ? 1 : 0));
    } else {
        static_assert(R != R, "a column without a write rule is not converted from the wire");
    }
}

}  // namespace vtq::entity

// Expansion helpers for the change-set operations of an entity module, used inside a function
// where `cs` is the change set, `record` the stored record, `wire` the wire record and `Col` the
// column enumeration.
#define VTQ_CHANGE_GET_CASE(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    case Col::NAME:                                                                     \
        return ::vtq::entity::change_of(cs.NAME);
#define VTQ_CHANGE_TAKE_CASE(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    case Col::NAME:                                                                      \
        return ::vtq::entity::take_change(cs.NAME);
#define VTQ_CHANGE_UNCHANGED(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    cs.NAME.state = ::vtq::entity::ChangeState::Unchanged;                               \
    cs.NAME.value = std::move(record.NAME);
// Columns without a write rule are left not set.
#define VTQ_CHANGE_FROM_WIRE(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    VTQ_CHANGE_FROM_WIRE_##RULE(NAME, RULE)
#define VTQ_CHANGE_FROM_WIRE__(NAME, RULE)
#define VTQ_CHANGE_FROM_WIRE_Key VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_Copied VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_ValueOrZero VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_Flag VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_CopiedOnInsert VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_FlagOnInsert VTQ_CHANGE_APPLY
#define VTQ_CHANGE_FROM_WIRE_Kept(NAME, RULE)
// The update of a stored row (a change set of unchanged columns): only Copied and Flag columns
// are set from the wire; the key and the columns an update keeps stay as stored.
#define VTQ_UPDATE_FROM_WIRE(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC) \
    VTQ_UPDATE_FROM_WIRE_##RULE(NAME, RULE)
#define VTQ_UPDATE_FROM_WIRE__(NAME, RULE)
#define VTQ_UPDATE_FROM_WIRE_Key(NAME, RULE)
#define VTQ_UPDATE_FROM_WIRE_Copied VTQ_CHANGE_APPLY
#define VTQ_UPDATE_FROM_WIRE_ValueOrZero VTQ_CHANGE_APPLY
#define VTQ_UPDATE_FROM_WIRE_Flag VTQ_CHANGE_APPLY
#define VTQ_UPDATE_FROM_WIRE_CopiedOnInsert(NAME, RULE)
#define VTQ_UPDATE_FROM_WIRE_FlagOnInsert(NAME, RULE)
#define VTQ_UPDATE_FROM_WIRE_Kept(NAME, RULE)
#define VTQ_CHANGE_APPLY(NAME, RULE) \
    ::vtq::entity::apply_rule<VTQ_RULE_##RULE>(cs.NAME, std::move(wire.NAME));
