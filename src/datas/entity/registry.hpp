#pragma once
// The registry of every described table (tables/registry.def), expanded here into constant
// descriptions: tables::<module> for each table and tables::all() for the whole schema.
#include <span>
#include <string_view>

#include "datas/entity/table_desc.hpp"

namespace vtq::entity::tables {

namespace detail {

constexpr std::string_view list_name(std::string_view text) { return text == "_" ? "" : text; }

// Each TABLE line closes the lines of the table before it; the first closes this placeholder.
inline constexpr ColumnDesc placeholder_lines[] = {
    VTQ_FIELD_DESC(_, _)
#define TABLE(NAME, MODULE, STORED, LIST, ORDER)                                        \
    }                                                                                   \
    ;                                                                                   \
    inline constexpr TableHead MODULE##_head{#NAME, #MODULE, #STORED, list_name(#LIST), \
                                             VTQ_ORDER_##ORDER};                        \
    inline constexpr ColumnDesc MODULE##_lines[] = {
#define COL VTQ_COL_DESC
#define FIELD VTQ_FIELD_DESC
// clang-format off
#include "datas/entity/tables/registry.def"
#include "datas/entity/def_close.hpp"
    // clang-format on
};

}  // namespace detail

#define TABLE(NAME, MODULE, STORED, LIST, ORDER) \
    inline constexpr TableDesc MODULE{&detail::MODULE##_head, detail::MODULE##_lines};
// clang-format off
#include "datas/entity/def_open.hpp"
#include "datas/entity/tables/registry.def"
#include "datas/entity/def_close.hpp"
// clang-format on

namespace detail {
inline constexpr const TableDesc* all_tables[] = {
#define TABLE(NAME, MODULE, STORED, LIST, ORDER) &MODULE,
// clang-format off
#include "datas/entity/def_open.hpp"
#include "datas/entity/tables/registry.def"
#include "datas/entity/def_close.hpp"
    // clang-format on
};
}  // namespace detail

// Every table, in the registry's order.
constexpr std::span<const TableDesc* const> all() { return detail::all_tables; }

// The table of that SQL name, or nullptr.
constexpr const TableDesc* find(std::string_view name) {
    for (const TableDesc* t : all())
        if (t->name() == name) return t;
    return nullptr;
}

}  // namespace vtq::entity::tables
