#include "controllers/cashdesk_datas_controller.hpp"

// g++ 12 pairs the allocation of an inlined asio coroutine frame with the wrong deallocation
// function and warns about it; the frames are allocated and freed by asio's own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <string>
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
    {"pparams",         &tables::p_params,        list_handler<QueryParams_PParams>,        kRequired, {}},
    {"fnparams",        &tables::fn_params,       list_handler<QueryParams_FnParams>,       kRequired, {kMarkIgnored, {}}},
    {"vxparams",        &tables::vx_params,       list_handler<QueryParams_VxParams>,       kRequired, {kMarkIgnored, {}}},
    {"pdevises",        &tables::p_devise,        list_handler<QueryParams_PDevise>,        kRequired, {}},
    {"ftarif",          &tables::f_tarif,         list_handler<QueryParams_FTarif>,         kOptional, {}},
    {"ftarifselect",    &tables::f_tarifselect,   list_handler<QueryParams_FTarifselect>,   kOptional, {}},
    {"fdepot",          &tables::f_depot,         list_handler<QueryParams_FDepot>,         kOptional, {{}, kDepotOrder}},
    {"psouchevente",    &tables::p_souchevente,   list_handler<QueryParams_PSouchevente>,   kOptional, {{}, kSoucheOrder}},
    {"fcomptea",        &tables::f_comptea,       list_handler<QueryParams_FComptea>,       kOptional, {}},
    {"fclients",        &tables::f_client,        list_handler<QueryParams_FClient>,        kOptional, {kCustomerHooks, {}}},
    {"fcollaborateurs", &tables::f_collaborateur, list_handler<QueryParams_FCollaborateur>, kOptional, {}},
    {"farticles",       &tables::f_article,       list_handler<QueryParams_FArticle>,       kOptional, {kArticleHooks, kArticleOrder}},
    {"fartenumrefs",    &tables::f_artenumref,    list_handler<QueryParams_FArtenumref>,    kOptional, {}},
    {"fconditions",     &tables::f_condition,     list_handler<QueryParams_FCondition>,     kOptional, {}},
    {"fnomenclatures",  &tables::f_nomenclat,     list_handler<QueryParams_FNomenclat>,     kOptional, {}},
    {"fartclients",     &tables::f_artclient,     list_handler<QueryParams_FArtclient>,     kOptional, {}},
    {"fartcomptas",     &tables::f_artcompta,     list_handler<QueryParams_FArtcompta>,     kOptional, {}},
    {"ftarifgam",       &tables::f_tarifgam,      list_handler<QueryParams_FTarifgam>,      kOptional, {}},
    {"ftarifqte",       &tables::f_tarifqte,      list_handler<QueryParams_FTarifqte>,      kOptional, {}},
    {"ftarifcond",      &tables::f_tarifcond,     list_handler<QueryParams_FTarifcond>,     kOptional, {}},
    {"ffamcompta",      &tables::f_famcompta,     list_handler<QueryParams_FFamcompta>,     kOptional, {}},
    {"ffamclient",      &tables::f_famclient,     list_handler<QueryParams_FFamclient>,     kOptional, {}},
    {"ffamtarif",       &tables::f_famtarif,      list_handler<QueryParams_FFamtarif>,      kOptional, {}},
    {"ffamtarifqte",    &tables::f_famtarifqte,   list_handler<QueryParams_FFamtarifqte>,   kOptional, {}},
    {"fmodele",         &tables::f_modele,        list_handler<QueryParams_FModele>,        kOptional, {}},
    {"fartmodele",      &tables::f_artmodele,     list_handler<QueryParams_FArtmodele>,     kOptional, {}},
    {"cbsyslibre",      &tables::cbsyslibre,      list_handler<QueryParams_Cbsyslibre>,     kOptional, {}},
    {"pdossier",        &tables::p_dossier,       list_handler<QueryParams_PDossier>,       kOptional, {}},
    // The trace journal: its key is the text TRACE_GID, and it has no ID filter.
    {"vtqzticktrace",   &tables::vtq_zticktrace,  list_handler<QueryParams_VtqZticktrace>,  kRequired, {}},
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
