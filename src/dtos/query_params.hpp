#pragma once
// How a query-parameter record (the body of a list request) is declared: one key list, from which
// come the struct, with one optional member per key, and its JSON description, with the keys in
// the same order (the order of the array form). The records hold what was sent and nothing more:
// no default, no meaning; paging, sorting and filtering belong to the routes.
//
//   #define VTQ_QP_FMODELE(X) VTQ_LIST_PREFIX(X) X(ID, I32)
//   VTQ_DECLARE_QUERY_PARAMS(QueryParams_FModele, VTQ_QP_FMODELE)
//
// Kinds: Bool, U64, I32, Text, F64, I32List, TextList, Filter (a FilterDto). Every key is
// optional: absent and null leave the member empty; list elements are never null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dtos/filter_dto.hpp"
#include "json/record.hpp"

namespace vtq::dtos::query_kind {

using Bool = std::optional<bool>;
using U64 = std::optional<std::uint64_t>;
using I32 = std::optional<std::int32_t>;
using Text = std::optional<std::string>;
using F64 = std::optional<double>;
using I32List = std::optional<std::vector<std::int32_t>>;
using TextList = std::optional<std::vector<std::string>>;
using Filter = std::optional<FilterDto>;

}  // namespace vtq::dtos::query_kind

// The paging, sorting and debugging keys that most list requests begin with.
#define VTQ_LIST_PREFIX(X)  \
    X(PAGINATED, Bool)      \
    X(PAGESIZE, U64)        \
    X(PAGENUMBER, U64)      \
    X(SORT_COLUMN, Text)    \
    X(SORT_DIRECTION, Text) \
    X(DEBUG, Bool)

#define VTQ_QUERY_PARAMS_MEMBER(NAME, KIND) ::vtq::dtos::query_kind::KIND NAME{};
#define VTQ_QUERY_PARAMS_FIELD(NAME, KIND) ::vtq::json::field(#NAME, &T::NAME),

// Declares vtq::dtos::RECORD and its description; used at global scope.
#define VTQ_DECLARE_QUERY_PARAMS(RECORD, KEYS)                            \
    namespace vtq::dtos {                                                 \
    struct RECORD {                                                       \
        KEYS(VTQ_QUERY_PARAMS_MEMBER)                                     \
        bool operator==(const RECORD&) const = default;                   \
    };                                                                    \
    }                                                                     \
    template <>                                                           \
    struct vtq::json::RecordDescription<vtq::dtos::RECORD> {              \
        using T = vtq::dtos::RECORD;                                      \
        static constexpr std::string_view name = #RECORD;                 \
        static constexpr std::tuple fields{KEYS(VTQ_QUERY_PARAMS_FIELD)}; \
    };
