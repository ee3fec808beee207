#include "controllers/cashdesk_datas_controller.hpp"

// g++ 12 pairs the allocation of an inlined asio coroutine frame with the wrong deallocation
// function and warns about it; the frames are allocated and freed by asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "datas/entity/registry.hpp"
#include "dtos/query_params_datas.hpp"
#include "server/extract.hpp"
#include "services/cashdesk_datas_service.hpp"

namespace vtq::controllers {

using server::ApiError;
using server::HandlerResult;

namespace {

template <class Params>
boost::asio::awaitable<HandlerResult> list_handler(const ReferenceRoute& route, AppState state,
                                                   server::Request& req) {
    std::expected<Params, server::Answer> params;
    if (route.body_required) {
        params = co_await server::extract_json_body<Params>(req);
    } else {
        params = co_await server::extract_optional_json_body<Params>(req);
    }
    if (!params) co_return std::move(params.error());
    dao::ListRequest request = dao::list_request_of(*params);
    auto list = co_await services::get_reference_list(state.db, *route.table, route.rules,
                                                      std::move(request));
    if (!list) co_return std::unexpected(ApiError::from_db(list.error()));
    co_return server::answer_json_text(std::move(*list));
}

template <class Params>
std::vector<std::string_view> filter_keys() {
    std::vector<std::string_view> keys;
    std::apply([&](const auto&... f) { (keys.push_back(f.key), ...); },
               json::RecordDescription<Params>::fields);
    constexpr std::string_view prefix[] = {"PAGINATED",   "PAGESIZE",       "PAGENUMBER",
                                           "SORT_COLUMN", "SORT_DIRECTION", "DEBUG"};
    std::erase_if(keys, [&](std::string_view k) {
        return std::find(std::begin(prefix), std::end(prefix), k) != std::end(prefix);
    });
    return keys;
}

namespace tables = entity::tables;
namespace hooks = dao::hooks;
using namespace dtos;

constexpr dao::HookedField kCustomerHooks[] = {
    {"CO_NO", hooks::collaborator_group},
    {"COLLABORATEUR_ONLY", hooks::not_applied},
    {"SEARCH", hooks::customer_search},
};
constexpr dao::HookedField kArticleHooks[] = {{"SEARCH", hooks::article_search}};
constexpr std::string_view kArticleOrder[] = {"ID", "AR_REF", "SEARCH"};
constexpr std::string_view kSoucheOrder[] = {"ID", "DO_SOUCHE", "SV_PRINCIPAL_F"};
constexpr std::string_view kDepotOrder[] = {"ID", "DE_NO", "DE_PRINCIPAL_F"};
// The parameter tables hold one row; CBMARQ is read (and type-checked) but filters nothing.
constexpr dao::HookedField kMarkIgnored[] = {{"CBMARQ", hooks::not_applied}};

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// clang-format off
constexpr ReferenceRoute kRoutes[] = {
    {"pparams",         &tables::p_params,        list_handler<QueryParams_PParams>,        kRequired, {}, filter_keys<QueryParams_PParams>},
    {"fnparams",        &tables::fn_params,       list_handler<QueryParams_FnParams>,       kRequired, {kMarkIgnored, {}}, filter_keys<QueryParams_FnParams>},
    {"vxparams",        &tables::vx_params,       list_handler<QueryParams_VxParams>,       kRequired, {kMarkIgnored, {}}, filter_keys<QueryParams_VxParams>},
    {"pdevises",        &tables::p_devise,        list_handler<QueryParams_PDevise>,        kRequired, {}, filter_keys<QueryParams_PDevise>},
    {"ftarif",          &tables::f_tarif,         list_handler<QueryParams_FTarif>,         kOptional, {}, filter_keys<QueryParams_FTarif>},
    {"ftarifselect",    &tables::f_tarifselect,   list_handler<QueryParams_FTarifselect>,   kOptional, {}, filter_keys<QueryParams_FTarifselect>},
    {"fdepot",          &tables::f_depot,         list_handler<QueryParams_FDepot>,         kOptional, {{}, kDepotOrder}, filter_keys<QueryParams_FDepot>},
    {"psouchevente",    &tables::p_souchevente,   list_handler<QueryParams_PSouchevente>,   kOptional, {{}, kSoucheOrder}, filter_keys<QueryParams_PSouchevente>},
    {"fcomptea",        &tables::f_comptea,       list_handler<QueryParams_FComptea>,       kOptional, {}, filter_keys<QueryParams_FComptea>},
    {"fclients",        &tables::f_client,        list_handler<QueryParams_FClient>,        kOptional, {kCustomerHooks, {}}, filter_keys<QueryParams_FClient>},
    {"fcollaborateurs", &tables::f_collaborateur, list_handler<QueryParams_FCollaborateur>, kOptional, {}, filter_keys<QueryParams_FCollaborateur>},
    {"farticles",       &tables::f_article,       list_handler<QueryParams_FArticle>,       kOptional, {kArticleHooks, kArticleOrder}, filter_keys<QueryParams_FArticle>},
    {"fartenumrefs",    &tables::f_artenumref,    list_handler<QueryParams_FArtenumref>,    kOptional, {}, filter_keys<QueryParams_FArtenumref>},
    {"fconditions",     &tables::f_condition,     list_handler<QueryParams_FCondition>,     kOptional, {}, filter_keys<QueryParams_FCondition>},
    {"fnomenclatures",  &tables::f_nomenclat,     list_handler<QueryParams_FNomenclat>,     kOptional, {}, filter_keys<QueryParams_FNomenclat>},
    {"fartclients",     &tables::f_artclient,     list_handler<QueryParams_FArtclient>,     kOptional, {}, filter_keys<QueryParams_FArtclient>},
    {"fartcomptas",     &tables::f_artcompta,     list_handler<QueryParams_FArtcompta>,     kOptional, {}, filter_keys<QueryParams_FArtcompta>},
    {"ftarifgam",       &tables::f_tarifgam,      list_handler<QueryParams_FTarifgam>,      kOptional, {}, filter_keys<QueryParams_FTarifgam>},
    {"ftarifqte",       &tables::f_tarifqte,      list_handler<QueryParams_FTarifqte>,      kOptional, {}, filter_keys<QueryParams_FTarifqte>},
    {"ftarifcond",      &tables::f_tarifcond,     list_handler<QueryParams_FTarifcond>,     kOptional, {}, filter_keys<QueryParams_FTarifcond>},
    {"ffamcompta",      &tables::f_famcompta,     list_handler<QueryParams_FFamcompta>,     kOptional, {}, filter_keys<QueryParams_FFamcompta>},
    {"ffamclient",      &tables::f_famclient,     list_handler<QueryParams_FFamclient>,     kOptional, {}, filter_keys<QueryParams_FFamclient>},
    {"ffamtarif",       &tables::f_famtarif,      list_handler<QueryParams_FFamtarif>,      kOptional, {}, filter_keys<QueryParams_FFamtarif>},
    {"ffamtarifqte",    &tables::f_famtarifqte,   list_handler<QueryParams_FFamtarifqte>,   kOptional, {}, filter_keys<QueryParams_FFamtarifqte>},
    {"fmodele",         &tables::f_modele,        list_handler<QueryParams_FModele>,        kOptional, {}, filter_keys<QueryParams_FModele>},
    {"fartmodele",      &tables::f_artmodele,     list_handler<QueryParams_FArtmodele>,     kOptional, {}, filter_keys<QueryParams_FArtmodele>},
    {"cbsyslibre",      &tables::cbsyslibre,      list_handler<QueryParams_Cbsyslibre>,     kOptional, {}, filter_keys<QueryParams_Cbsyslibre>},
    {"pdossier",        &tables::p_dossier,       list_handler<QueryParams_PDossier>,       kOptional, {}, filter_keys<QueryParams_PDossier>},
    // The trace journal: its key is the text TRACE_GID, and it has no ID filter.
    {"vtqzticktrace",   &tables::vtq_zticktrace,  list_handler<QueryParams_VtqZticktrace>,  kRequired, {}, filter_keys<QueryParams_VtqZticktrace>},
};
// clang-format on

}  // namespace

std::span<const ReferenceRoute> reference_routes() { return kRoutes; }

void mount_cashdesk_datas_controller(server::Router& router) {
    for (const ReferenceRoute& route : kRoutes) {
        const std::string path = "/api/cashdesk/datas/" + std::string(route.name) + "/get";
        router.add(server::Method::Post, path, [&route](AppState state, server::Request& req) {
            return route.handler(route, std::move(state), req);
        });
    }
}

}  // namespace vtq::controllers
