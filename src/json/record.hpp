#pragma once
// Records as declarations. A wire record is a plain struct plus one description: its name and its
// fields in key order, each a key and a member pointer. The member's type decides how the value
// is read and written, and whether the key is required:
//
//   struct FilterDto { std::string value; FilterOperator op; };
//   template <> struct vtq::json::RecordDescription<FilterDto> {
//       static constexpr std::string_view name = "FilterDto";
//       static constexpr std::tuple fields{field("value", &FilterDto::value),
//                                          field("operator", &FilterDto::op)};
//   };
//
// The fields are a std::tuple, or a json::FieldTuple (json/field_tuple.hpp) for the long lists
// that the table descriptions generate. Member types: bool, std::int32_t, std::uint64_t, double,
// std::string, Decimal, Value, a described record, a described enumeration, std::vector of any of
// these, and std::optional of any of these. A std::optional member is an optional key (absent or
// null leave it empty); every other member is a required key ("missing field"). Records are read
// from a JSON object or, unless the description sets `static constexpr bool array_form = false`,
// from a JSON array of exactly one value per field in key order.
//
// Enumerations: EnumDescription<E> with `names` and `values`, two std::arrays in the same order;
// read from "name" or {"name": null}, written as "name".
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "decimal/decimal.hpp"
#include "json/read_error.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace vtq::json {

template <class T>
struct RecordDescription;

template <class E>
struct EnumDescription;

// How a field is written: standard, or (for an optional decimal) its exact text in a string,
// null when absent, instead of a number.
enum class WriteAs : std::uint8_t { standard, decimal_text };

template <class T, class M>
struct Field {
    using record_type = T;
    using member_type = M;
    std::string_view key;
    M T::*member;
    WriteAs write_as = WriteAs::standard;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member,
                            WriteAs write_as = WriteAs::standard) {
    return Field<T, M>{key, member, write_as};
}

template <class T>
concept DescribedRecord = requires {
    RecordDescription<T>::name;
    RecordDescription<T>::fields;
};

template <class E>
concept DescribedEnum = requires {
    EnumDescription<E>::names;
    EnumDescription<E>::values;
};

template <class V>
struct Codec;

template <DescribedRecord T>
Value record_to_value(const T& record);
template <DescribedRecord T>
void write_record(JsonWriter& w, const T& record);

// ---------------------------------------------------------------------------- scalar kinds

template <>
struct Codec<bool> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, bool& v) { return read_bool(r, v); }
    static Value to_value(bool v) { return Value(v); }
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<std::int32_t> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, std::int32_t& v) { return read_i32(r, v); }
    static Value to_value(std::int32_t v) { return Value::from_i64(v); }
    static void write(JsonWriter& w, std::int32_t v) { w.i64(v); }
};

template <>
struct Codec<std::uint64_t> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, std::uint64_t& v) { return read_u64(r, v); }
    static Value to_value(std::uint64_t v) { return Value::from_u64(v); }
    static void write(JsonWriter& w, std::uint64_t v) { w.u64(v); }
};

template <>
struct Codec<double> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, double& v) { return read_f64(r, v); }
    static Value to_value(double v) { return Value::from_f64(v); }
    static void write(JsonWriter& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::string> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, std::string& v) { return read_text(r, v); }
    static Value to_value(const std::string& v) { return Value::string(v); }
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<Decimal> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, Decimal& v) { return read_decimal(r, v); }
    static Value to_value(const Decimal& v) { return Value::from_f64(decimal_as_f64(v)); }
    static void write(JsonWriter& w, const Decimal& v) { w.f64(decimal_as_f64(v)); }
};

template <>
struct Codec<Value> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, Value& v) { return read_value(r, v); }
    static Value to_value(const Value& v) { return v; }
    static void write(JsonWriter& w, const Value& v) { w.value(v); }
};

// ---------------------------------------------------------------------------- optional, lists

template <class X>
struct Codec<std::optional<X>> {
    static constexpr bool optional = true;
    static bool read(JsonReader& r, std::optional<X>& v) {
        bool is_null = false;
        if (!read_null(r, is_null)) return false;
        if (is_null) {
            v.reset();
            return true;
        }
        return Codec<X>::read(r, v.emplace());
    }
    static Value to_value(const std::optional<X>& v) {
        return v ? Codec<X>::to_value(*v) : Value();
    }
    static void write(JsonWriter& w, const std::optional<X>& v) {
        if (v) {
            Codec<X>::write(w, *v);
        } else {
            w.null();
        }
    }
};

// An absent decimal is answered as the number 0.0, never null.
template <>
struct Codec<std::optional<Decimal>> {
    static constexpr bool optional = true;
    static bool read(JsonReader& r, std::optional<Decimal>& v) {
        bool is_null = false;
        if (!read_null(r, is_null)) return false;
        if (is_null) {
            v.reset();
            return true;
        }
        return read_decimal(r, v.emplace());
    }
    static Value to_value(const std::optional<Decimal>& v) {
        return Value::from_f64(decimal_as_f64(v));
    }
    static void write(JsonWriter& w, const std::optional<Decimal>& v) { w.decimal(v); }
};

template <class X>
struct Codec<std::vector<X>> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, std::vector<X>& v) {
        v.clear();
        return read_sequence(r, &v, [](JsonReader& reader, void* container) {
            auto& items = *static_cast<std::vector<X>*>(container);
            items.emplace_back();
            return Codec<X>::read(reader, items.back());
        });
    }
    static Value to_value(const std::vector<X>& v) {
        Value a = Value::array();
        for (const X& x : v) a.push_back(Codec<X>::to_value(x));
        return a;
    }
    static void write(JsonWriter& w, const std::vector<X>& v) {
        w.begin_array();
        for (const X& x : v) Codec<X>::write(w, x);
        w.end_array();
    }
};

// ---------------------------------------------------------------------------- enumerations

template <DescribedEnum E>
struct Codec<E> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, E& v) {
        constexpr const auto& names = EnumDescription<E>::names;
        std::size_t index = 0;
        if (!read_enum(r, names.data(), names.size(), index)) return false;
        v = EnumDescription<E>::values[index];
        return true;
    }
    static std::string_view name_of(E v) {
        const auto& values = EnumDescription<E>::values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] == v) return EnumDescription<E>::names[i];
        }
        return {};
    }
    static Value to_value(E v) { return Value::string(name_of(v)); }
    static void write(JsonWriter& w, E v) { w.string(name_of(v)); }
};

// ---------------------------------------------------------------------------- records

template <DescribedRecord T>
struct RecordTraits {
    using D = RecordDescription<T>;
    using Fields = std::remove_cvref_t<decltype(D::fields)>;
    static constexpr std::size_t count = std::tuple_size_v<Fields>;
    static_assert(count <= 256, "a record holds at most 256 fields");

    template <std::size_t I>
    using member_type = typename std::tuple_element_t<I, Fields>::member_type;

    static constexpr std::string_view name = D::name;
    static constexpr bool array_form = [] {
        if constexpr (requires { D::array_form; }) {
            return D::array_form;
        } else {
            return true;
        }
    }();

    static constexpr auto keys = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, count>{get<I>(D::fields).key...};
    }
    (std::make_index_sequence<count>{});

    static constexpr auto required = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool, count>{!Codec<member_type<I>>::optional...};
    }
    (std::make_index_sequence<count>{});

    // Key indexes ordered by (length, bytes): a lookup compares lengths first, then bytes.
    static constexpr auto by_length = [] {
        std::array<std::uint16_t, count> order{};
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint16_t>(i);
        std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) {
            if (keys[a].size() != keys[b].size()) return keys[a].size() < keys[b].size();
            return keys[a] < keys[b];
        });
        return order;
    }();

    static std::size_t lookup(std::string_view key) {
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::string_view k = keys[by_length[mid]];
            const bool less = k.size() != key.size() ? k.size() < key.size() : k < key;
            if (less) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < count && keys[by_length[lo]] == key) return by_length[lo];
        return count;
    }

    template <std::size_t I>
    static bool read_one(JsonReader& r, void* record) {
        constexpr auto f = get<I>(D::fields);
        return Codec<member_type<I>>::read(r, static_cast<T*>(record)->*(f.member));
    }

    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(JsonReader&, void*), count>{&read_one<I>...};
    }
    (std::make_index_sequence<count>{});

    static bool read_field(JsonReader& r, void* record, std::size_t index) {
        return readers[index](r, record);
    }

    static constexpr auto byte_order = [] {
        std::array<std::uint16_t, count> order{};
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint16_t>(i);
        std::sort(order.begin(), order.end(),
                  [](std::uint16_t a, std::uint16_t b) { return keys[a] < keys[b]; });
        return order;
    }();
    static constexpr auto byte_next = [] {
        std::array<std::uint16_t, count> next{};
        for (std::size_t k = 0; k < count; ++k) {
            next[byte_order[k]] =
                static_cast<std::uint16_t>(k + 1 < count ? byte_order[k + 1] : count);
        }
        return next;
    }();

    static constexpr RecordOps ops{name,
                                   count,
                                   keys.data(),
                                   required.data(),
                                   array_form,
                                   lookup,
                                   read_field,
                                   byte_next.data(),
                                   count > 0 ? byte_order[0] : count};

    template <class F>
    static void for_each_field(F&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { (f(get<I>(D::fields)), ...); }
        (std::make_index_sequence<count>{});
    }
};

template <DescribedRecord T>
struct Codec<T> {
    static constexpr bool optional = false;
    static bool read(JsonReader& r, T& v) { return read_record(r, RecordTraits<T>::ops, &v); }
    static Value to_value(const T& v) { return record_to_value(v); }
    static void write(JsonWriter& w, const T& v) { write_record(w, v); }
};

// The record as a JSON value: every field under its key, the members sorted by key.
template <DescribedRecord T>
Value record_to_value(const T& record) {
    Value object = Value::object();
    RecordTraits<T>::for_each_field([&](const auto& f) {
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        const M& member = record.*(f.member);
        if constexpr (std::is_same_v<M, std::optional<Decimal>>) {
            if (f.write_as == WriteAs::decimal_text) {
                object.insert(f.key, member ? Value::string(member->to_string()) : Value());
                return;
            }
        }
        object.insert(f.key, Codec<M>::to_value(member));
    });
    return object;
}

// The record written field by field, keys in the order of its description.
template <DescribedRecord T>
void write_record(JsonWriter& w, const T& record) {
    w.begin_object();
    RecordTraits<T>::for_each_field([&](const auto& f) {
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        const M& member = record.*(f.member);
        w.key(f.key);
        if constexpr (std::is_same_v<M, std::optional<Decimal>>) {
            if (f.write_as == WriteAs::decimal_text) {
                w.decimal_text(member);
                return;
            }
        }
        Codec<M>::write(w, member);
    });
    w.end_object();
}

// ---------------------------------------------------------------------------- bodies

// Reads a whole body into T (a record, a std::vector of records, a Value ...): the value, then
// nothing but blanks. On false the reader holds the failure. json/body.hpp wraps it.
template <class T>
bool read_whole(JsonReader& r, T& out) {
    return Codec<T>::read(r, out) && r.end_of_body();
}

}  // namespace vtq::json
