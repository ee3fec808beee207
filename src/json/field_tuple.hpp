#pragma once
// The tuple of the long field lists that the table descriptions generate (89 fields for the
// ticket header). std::tuple nests one class per element, each over the rest of the pack, and
// weighs every constructor's constraints against the whole pack: a list that long cost seconds of
// compilation in every unit that saw it. Here each element is one base beside the others, built
// by a single constructor. It offers what the record layer uses of a tuple: std::tuple_size,
// std::tuple_element, get<I> (found by argument-dependent lookup) and apply.
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vtq::json {

namespace field_tuple_detail {

template <std::size_t I, class T>
struct Leaf {
    T value;
};

template <class Indexes, class... T>
struct Leaves;

template <std::size_t... I, class... T>
struct Leaves<std::index_sequence<I...>, T...> : Leaf<I, T>... {
    constexpr Leaves(const T&... values) : Leaf<I, T>{values}... {}
};

template <std::size_t I, class T>
constexpr const T& leaf(const Leaf<I, T>& l) {
    return l.value;
}

}  // namespace field_tuple_detail

template <class... T>
struct FieldTuple : field_tuple_detail::Leaves<std::index_sequence_for<T...>, T...> {
    using field_tuple_detail::Leaves<std::index_sequence_for<T...>, T...>::Leaves;
};

template <class... T>
FieldTuple(T...) -> FieldTuple<T...>;

template <std::size_t I, class... T>
constexpr const auto& get(const FieldTuple<T...>& t) {
    return field_tuple_detail::leaf<I>(t);
}

// f(element 0, element 1, ...).
template <class F, class... T>
constexpr decltype(auto) apply(F&& f, const FieldTuple<T...>& t) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        return std::forward<F>(f)(get<I>(t)...);
    }
    (std::index_sequence_for<T...>{});
}

}  // namespace vtq::json

template <class... T>
struct std::tuple_size<vtq::json::FieldTuple<T...>>
    : std::integral_constant<std::size_t, sizeof...(T)> {};

template <std::size_t I, class... T>
struct std::tuple_element<I, vtq::json::FieldTuple<T...>> {
    using type = std::remove_cvref_t<decltype(vtq::json::get<I>(
        std::declval<const vtq::json::FieldTuple<T...>&>()))>;
};
