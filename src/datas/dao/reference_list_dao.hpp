#pragma once
// The one data access behind every reference list route: the statement built from the table's
// description and the request, run once, its rows written straight into the answer.
//
// A request field that names a column of the table is an equality filter on it (text and
// integers bound as sent, booleans as 1 and 0, a list of texts as IN, an empty list matching
// nothing); the route's hooks replace that rule for the fields that mean something else.
// Conditions are ANDed in the record's field order unless the route gives its own, and the
// order is always on the table's key, descending unless SORT_COLUMN comes with exactly "asc".
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "datas/dao/list_statement.hpp"
#include "datas/db/db_err.hpp"
#include "datas/entity/answer_writer.hpp"
#include "datas/entity/table_desc.hpp"
#include "json/record.hpp"

namespace vtq::dao {

// A filter field as sent: one of the kinds the query-parameter records hold.
using FilterValue = std::variant<std::int32_t, std::string, bool, std::vector<std::string>>;

struct RequestField {
    std::string_view name;
    FilterValue value;
};

// A list request reduced to what the engine reads: the paging, sorting and debugging keys, and
// the filter fields that were sent (not null), in record order.
struct ListRequest {
    std::optional<bool> paginated;
    std::optional<std::uint64_t> page_size;
    std::optional<std::uint64_t> page_number;
    std::optional<std::string> sort_column;
    std::optional<std::string> sort_direction;
    bool debug = false;
    std::vector<RequestField> filters;

    const FilterValue* find(std::string_view name) const;
};

// The conditions being built: each an OR group of one or more tests, ANDed in order.
using Conditions = std::vector<std::vector<SqlTest>>;

// A field's own rule: adds its conditions (or none) for the value sent.
using FilterHook = void (*)(const entity::TableDesc& table, const FilterValue& value,
                            const ListRequest& request, Conditions& out);

struct HookedField {
    std::string_view field;
    FilterHook hook;
};

// What a route adds to the frame.
struct ListRules {
    std::span<const HookedField> hooks;
    // The order in which the filters apply, when it is not the record's; fields not named here
    // apply after these, in record order.
    std::span<const std::string_view> order;
};

// The named hooks of the reference routes.
namespace hooks {
// Read and accepted, never a condition (CBMARQ where the routes ignore it, COLLABORATEUR_ONLY,
// which only the collaborator group reads).
void not_applied(const entity::TableDesc&, const FilterValue&, const ListRequest&, Conditions&);
// CO_NO: with COLLABORATEUR_ONLY true, (CO_NO <= 0 OR CO_NO = value); else CO_NO = value.
void collaborator_group(const entity::TableDesc&, const FilterValue&, const ListRequest&,
                        Conditions&);
// SEARCH on customers: CT_NUM, CT_INTITULE LIKE %s% OR the telephone without blanks LIKE the
// same built from s without its spaces.
void customer_search(const entity::TableDesc&, const FilterValue&, const ListRequest&, Conditions&);
// SEARCH on articles: AR_REF, AR_DESIGN, AR_CODEBARRE LIKE the pattern exactly as sent.
void article_search(const entity::TableDesc&, const FilterValue&, const ListRequest&, Conditions&);
}  // namespace hooks

// The statement of a request: every column, the conditions, ORDER BY the key, the debug line
// when DEBUG is set (once, as one write), then the page. Panics on the request faults of
// ListStatement (SORT_COLUMN without SORT_DIRECTION before the line, the page faults after it).
ListStatement reference_list_statement(const entity::TableDesc& table, const ListRules& rules,
                                       const ListRequest& request);

// The shape of a table's list record, worked out once per table.
const entity::AnswerShape& list_shape_of(const entity::TableDesc& table);

// A query-parameter record as a ListRequest, through its JSON description: the list prefix by
// name, every other present field as a filter.
template <json::DescribedRecord T>
ListRequest list_request_of(const T& params) {
    ListRequest r;
    auto take = [&](const auto& f) {
        const auto& member = params.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        if (!member) return;
        if constexpr (std::is_same_v<M, std::optional<std::uint64_t>>) {
            if (f.key == "PAGESIZE") r.page_size = *member;
            if (f.key == "PAGENUMBER") r.page_number = *member;
        } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
            if (f.key == "PAGINATED") {
                r.paginated = *member;
            } else if (f.key == "DEBUG") {
                r.debug = *member;
            } else {
                r.filters.push_back({f.key, *member});
            }
        } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
            if (f.key == "SORT_COLUMN") {
                r.sort_column = *member;
            } else if (f.key == "SORT_DIRECTION") {
                r.sort_direction = *member;
            } else {
                r.filters.push_back({f.key, *member});
            }
        } else {
            r.filters.push_back({f.key, *member});
        }
    };
    std::apply([&](const auto&... f) { (take(f), ...); }, json::RecordDescription<T>::fields);
    return r;
}

}  // namespace vtq::dao
