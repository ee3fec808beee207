/*
 * Serves a family of list routes from one table, whose rows pair a name with a database table, a
 * body reader, a body rule, list rules and a key lister. A request passes through
 * reference_list_handler, which gets the body if it must, has the row's reader turn it into the
 * common list request, and lets the service produce the JSON text. The templates are instantiated
 * per request record but sit behind plain function pointers, so the handler itself is compiled
 * once. A new route needs a row here and a described request record.
 */
#include "controllers/cashdesk_datas_controller.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "controllers/db_error.hpp"
#include "datas/entity/registry.hpp"
#include "dtos/query_params_datas.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_datas_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

// The route's request record read from its body (none: every field absent) as a list request.
// Only this part depends on the record; the coroutine that reads the body and answers is one for
// every route, which keeps this unit's build small.
template <class Params>
std::expected<dao::ListRequest, server::Answer> list_request_from(
    std::optional<std::string_view> body) {
    // No body goes through the same conversion as a parsed one, so the record's default member
    // values decide what is asked for.
    if (!body) return dao::list_request_of(Params{});
    auto params = json::read_body<Params>(*body);
    // The parser's own status and text become the answer, so a malformed body never reaches the
    // service.
    if (!params) {
        return std::unexpected(server::plain_text_answer(
            static_cast<unsigned>(params.error().status), std::move(params.error().text)));
    }
    return dao::list_request_of(*params);
}

}  // namespace

// The coroutine keeps references to the route, the state and the request across its suspensions,
// so all three must outlive it; the rows of kRoutes do, being static.
boost::asio::awaitable<HandlerResult> reference_list_handler(const ReferenceRoute& route,
                                                             const AppState& state,
                                                             server::Request& req) {
    std::optional<std::string_view> body;
    // Without a Content-Type an optional body is not read at all.
    if (route.body_required || req.header("content-type")) {
        auto bytes = co_await server::extract_json_bytes(req);
        if (!bytes) co_return std::move(bytes.error());
        body = *bytes;
    }
    // The body is still nullopt when reading was skipped, which differs from an empty body: an
    // empty view would go to the parser.
    auto request = route.request_of(body);
    // A refused body is returned as a finished answer, while a database failure below travels as
    // an ApiError on the unexpected side.
    if (!request) co_return std::move(request.error());
    auto list = co_await services::get_reference_list(state.db, *route.table, route.rules,
                                                      std::move(*request));
    if (!list) co_return std::unexpected(api_error_from_db(list.error()));
    co_return server::answer_json_text(std::move(*list));
}

namespace {

// Lists a record's keys from its JSON description, so the list follows the record when a field is
// added or removed.
template <class Params>
std::vector<std::string_view> filter_keys() {
    std::vector<std::string_view> keys;
    // The fold over the comma operator pushes the keys left to right, keeping the order of the
    // description.
    std::apply([&](const auto&... f) { (keys.push_back(f.key), ...); },
               json::RecordDescription<Params>::fields);
    constexpr std::string_view prefix[] = {"PAGINATED",   "PAGESIZE",       "PAGENUMBER",
                                           "SORT_COLUMN", "SORT_DIRECTION", "DEBUG"};
    // A described list PAGINATED, ID, SEARCH, DEBUG would come back as ID, SEARCH: names are
    // compared whole, and the order of the rest is kept.
    std::erase_if(keys, [&](std::string_view k) {
        return std::find(std::begin(prefix), std::end(prefix), k) != std::end(prefix);
    });
    return keys;
}

namespace tables = entity::tables;
namespace hooks = dao::hooks;
using namespace dtos;

// COLLABORATEUR_ONLY is bound to not_applied, the same hook that makes CBMARQ below filter
// nothing, so on its own it narrows no list.
constexpr dao::HookedField kCustomerHooks[] = {
    {"CO_NO", hooks::collaborator_group},
    {"COLLABORATEUR_ONLY", hooks::not_applied},
    {"SEARCH", hooks::customer_search},
};
constexpr dao::HookedField kArticleHooks[] = {{"SEARCH", hooks::article_search}};
// Order lists go in the second slot of a route's ListRules and hooks in the first: the farticles
// row fills both, fdepot and psouchevente only the second, fclients only the first.
constexpr std::string_view kArticleOrder[] = {"ID", "AR_REF", "SEARCH"};
constexpr std::string_view kSoucheOrder[] = {"ID", "DO_SOUCHE", "SV_PRINCIPAL_F"};
constexpr std::string_view kDepotOrder[] = {"ID", "DE_NO", "DE_PRINCIPAL_F"};
// The parameter tables hold one row; CBMARQ is read (and type-checked) but filters nothing.
constexpr dao::HookedField kMarkIgnored[] = {{"CBMARQ", hooks::not_applied}};

// With kRequired the body is extracted whatever the headers say; with kOptional a request lacking
// Content-Type gets the list of a default record.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// clang-format off
constexpr ReferenceRoute kRoutes[] = {
    {"pparams",         &tables::p_params,        list_request_from<QueryParams_PParams>,   kRequired, {}, filter_keys<QueryParams_PParams>},
    {"fnparams",        &tables::fn_params,       list_request_from<QueryParams_FnParams>,  kRequired, {kMarkIgnored, {}}, filter_keys<QueryParams_FnParams>},
    {"vxparams",        &tables::vx_params,       list_request_from<QueryParams_VxParams>,  kRequired, {kMarkIgnored, {}}, filter_keys<QueryParams_VxParams>},
    {"pdevises",        &tables::p_devise,        list_request_from<QueryParams_PDevise>,   kRequired, {}, filter_keys<QueryParams_PDevise>},
    {"ftarif",          &tables::f_tarif,         list_request_from<QueryParams_FTarif>,    kOptional, {}, filter_keys<QueryParams_FTarif>},
    {"ftarifselect",    &tables::f_tarifselect,   list_request_from<QueryParams_FTarifselect>, kOptional, {}, filter_keys<QueryParams_FTarifselect>},
    {"fdepot",          &tables::f_depot,         list_request_from<QueryParams_FDepot>,    kOptional, {{}, kDepotOrder}, filter_keys<QueryParams_FDepot>},
    {"psouchevente",    &tables::p_souchevente,   list_request_from<QueryParams_PSouchevente>, kOptional, {{}, kSoucheOrder}, filter_keys<QueryParams_PSouchevente>},
    {"fcomptea",        &tables::f_comptea,       list_request_from<QueryParams_FComptea>,  kOptional, {}, filter_keys<QueryParams_FComptea>},
    {"fclients",        &tables::f_client,        list_request_from<QueryParams_FClient>,   kOptional, {kCustomerHooks, {}}, filter_keys<QueryParams_FClient>},
    {"fcollaborateurs", &tables::f_collaborateur, list_request_from<QueryParams_FCollaborateur>, kOptional, {}, filter_keys<QueryParams_FCollaborateur>},
    {"farticles",       &tables::f_article,       list_request_from<QueryParams_FArticle>,  kOptional, {kArticleHooks, kArticleOrder}, filter_keys<QueryParams_FArticle>},
    {"fartenumrefs",    &tables::f_artenumref,    list_request_from<QueryParams_FArtenumref>, kOptional, {}, filter_keys<QueryParams_FArtenumref>},
    {"fconditions",     &tables::f_condition,     list_request_from<QueryParams_FCondition>, kOptional, {}, filter_keys<QueryParams_FCondition>},
    {"fnomenclatures",  &tables::f_nomenclat,     list_request_from<QueryParams_FNomenclat>, kOptional, {}, filter_keys<QueryParams_FNomenclat>},
    {"fartclients",     &tables::f_artclient,     list_request_from<QueryParams_FArtclient>, kOptional, {}, filter_keys<QueryParams_FArtclient>},
    {"fartcomptas",     &tables::f_artcompta,     list_request_from<QueryParams_FArtcompta>, kOptional, {}, filter_keys<QueryParams_FArtcompta>},
    {"ftarifgam",       &tables::f_tarifgam,      list_request_from<QueryParams_FTarifgam>, kOptional, {}, filter_keys<QueryParams_FTarifgam>},
    {"ftarifqte",       &tables::f_tarifqte,      list_request_from<QueryParams_FTarifqte>, kOptional, {}, filter_keys<QueryParams_FTarifqte>},
    {"ftarifcond",      &tables::f_tarifcond,     list_request_from<QueryParams_FTarifcond>, kOptional, {}, filter_keys<QueryParams_FTarifcond>},
    {"ffamcompta",      &tables::f_famcompta,     list_request_from<QueryParams_FFamcompta>, kOptional, {}, filter_keys<QueryParams_FFamcompta>},
    {"ffamclient",      &tables::f_famclient,     list_request_from<QueryParams_FFamclient>, kOptional, {}, filter_keys<QueryParams_FFamclient>},
    {"ffamtarif",       &tables::f_famtarif,      list_request_from<QueryParams_FFamtarif>, kOptional, {}, filter_keys<QueryParams_FFamtarif>},
    {"ffamtarifqte",    &tables::f_famtarifqte,   list_request_from<QueryParams_FFamtarifqte>, kOptional, {}, filter_keys<QueryParams_FFamtarifqte>},
    {"fmodele",         &tables::f_modele,        list_request_from<QueryParams_FModele>,   kOptional, {}, filter_keys<QueryParams_FModele>},
    {"fartmodele",      &tables::f_artmodele,     list_request_from<QueryParams_FArtmodele>, kOptional, {}, filter_keys<QueryParams_FArtmodele>},
    {"cbsyslibre",      &tables::cbsyslibre,      list_request_from<QueryParams_Cbsyslibre>, kOptional, {}, filter_keys<QueryParams_Cbsyslibre>},
    {"pdossier",        &tables::p_dossier,       list_request_from<QueryParams_PDossier>,  kOptional, {}, filter_keys<QueryParams_PDossier>},
    // The trace journal: its key is the text TRACE_GID, and it has no ID filter.
    {"vtqzticktrace",   &tables::vtq_zticktrace,  list_request_from<QueryParams_VtqZticktrace>, kRequired, {}, filter_keys<QueryParams_VtqZticktrace>},
};
// clang-format on

}  // namespace

// The span views the static table, so the rows and their addresses stay valid for the whole run
// and may be kept by a mounted route.
std::span<const ReferenceRoute> reference_routes() { return kRoutes; }

// The row named fdepot gives /api/cashdesk/datas/fdepot/get, so each name must be unique in the
// table and fit as one path segment.
std::string reference_route_path(const ReferenceRoute& route) {
    return "/api/cashdesk/datas/" + std::string(route.name) + "/get";
}

}  // namespace vtq::controllers
