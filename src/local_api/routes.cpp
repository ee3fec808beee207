#include "local_api/routes.hpp"

#include <string_view>

#include "controllers/app_controller.hpp"
#include "controllers/cashdesk_datas_controller.hpp"
#include "controllers/cashdesk_syncdown_controller.hpp"
#include "controllers/pdevice_controller.hpp"
#include "controllers/ticket_controller.hpp"
#include "controllers/ticket_currentpiece_controller.hpp"
#include "controllers/ticket_duplicata_controller.hpp"
#include "controllers/ticket_entete_controller.hpp"
#include "controllers/ticket_lignes_controller.hpp"
#include "controllers/ticket_reglements_controller.hpp"

namespace vtq::local_api {

namespace {

using server::Method;
using namespace controllers;

using RouteHandler = boost::asio::awaitable<server::HandlerResult> (*)(const AppState&,
                                                                       server::Request&);

// One route: its method and path, the record its body is read into (for the reader: "[R]" an
// array of R, empty when the route reads no body), and its handler.
struct Route {
    Method method;
    std::string_view path;
    std::string_view record;
    RouteHandler handler;
};

// Every route of the API but the reference lists, which their own table describes (one list
// engine over the registry's tables; see cashdesk_datas_controller).
// clang-format off
constexpr Route kRoutes[] = {
    {Method::Get,  "/api/app/get-version",                                     "",                             get_app_version},
    {Method::Post, "/api/cashdesk/clean-datas",                                "",                             clean_datas_handler},
    {Method::Post, "/api/cashdesk/run-zclosing",                               "CashdeskZClosingDto",          run_zclosing_handler},
    {Method::Post, "/api/cashdesk/tickets/get",                                "QueryParams_TickEntete",       get_tickets_handler},
    {Method::Get,  "/api/cashdesk/tickets/find/{do_piece_internal}",           "",                             find_ticket_handler},
    {Method::Post, "/api/cashdesk/tickets/create",                             "VtqTickItemEnteteDto",         create_ticket_handler},
    {Method::Post, "/api/cashdesk/tickets/update/{do_piece_internal}",         "VtqTickItemDto",               update_ticket_handler},
    {Method::Post, "/api/cashdesk/duplicatas/get",                             "QueryParams_TickDuplicata",    TicketDuplicataHandlers::get},
    {Method::Get,  "/api/cashdesk/duplicatas/find/{dup_piece_internal}",       "",                             TicketDuplicataHandlers::find},
    {Method::Post, "/api/cashdesk/duplicatas/create",                          "VtqTickItemDuplicataDto",      TicketDuplicataHandlers::create},
    {Method::Post, "/api/cashdesk/duplicatas/update/{dup_piece_internal}",     "VtqTickItemDuplicataDto",      TicketDuplicataHandlers::update},
    {Method::Post, "/api/cashdesk/tickets-entetes/get",                        "QueryParams_TickEntete",       TicketEnteteHandlers::get},
    {Method::Get,  "/api/cashdesk/tickets-entetes/find/{do_piece_internal}",   "",                             TicketEnteteHandlers::find},
    {Method::Post, "/api/cashdesk/tickets-entetes/create",                     "VtqTickItemEnteteDto",         TicketEnteteHandlers::create},
    {Method::Post, "/api/cashdesk/tickets-entetes/update/{do_piece_internal}", "VtqTickItemEnteteDto",         TicketEnteteHandlers::update},
    {Method::Post, "/api/cashdesk/tickets-retour-entetes/create",              "VtqTickItemEnteteDto",         create_ticket_retour_entete_handler},
    {Method::Post, "/api/cashdesk/tickets-lignes/get",                         "QueryParams_TickLigne",        get_ticket_lignes_handler},
    {Method::Post, "/api/cashdesk/tickets-lignes/create",                      "[VtqTickItemLigneDto]",        create_ticket_lignes_handler},
    {Method::Post, "/api/cashdesk/tickets-reglements/get",                     "QueryParams_TickReglement",    get_ticket_reglements_handler},
    {Method::Post, "/api/cashdesk/tickets-reglements/create",                  "[VtqTickItemReglementDto]",    create_ticket_reglements_handler},
    {Method::Post, "/api/cashdesk/tickets-reglements/update",                  "VtqTickItemReglementDto",      update_ticket_reglement_handler},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/get",                      "QueryParams_TickCurrentPiece", get_tick_current_pieces_handler},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/create",                   "VtqTickCurrentPieceItemDto",   create_tick_current_piece_handler},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/update/{id}",              "VtqTickCurrentPieceItemDto",   update_tick_current_piece_handler},
    {Method::Post, "/api/cashdesk/tickcurrentpieces/delete",                   "QueryParams_TickCurrentPiece", delete_tick_current_pieces_handler},
    {Method::Post, "/api/cashdesk/pdevice/get",                                "QueryParams_PDevice",          get_pdevices_handler},
    {Method::Get,  "/api/cashdesk/pdevice/find/{caissegid}",                   "",                             find_pdevice_handler},
    {Method::Post, "/api/cashdesk/pdevice/sync",                               "[PDeviceItemDto]",             sync_pdevices_handler},
    {Method::Post, "/api/cashdesk/pdevice/update/{id}",                        "PDeviceItemDto",               update_pdevice_handler},
    {Method::Post, "/api/cashdesk/pdevice/delete_all",                         "",                             delete_all_pdevices_handler},
    {Method::Post, "/api/cashdesk/sync-down",                                  "the data sets, as they come",  sync_down_handler},
};
// clang-format on

}  // namespace

void mount_routes(server::Router& router, const AppState& state) {
    for (const Route& route : kRoutes) router.add(route.method, route.path, state, route.handler);
    for (const ReferenceRoute& route : reference_routes()) {
        router.add(Method::Post, reference_route_path(route), state,
                   [&route](const AppState& s, server::Request& req) {
                       return reference_list_handler(route, s, req);
                   });
    }
}

}  // namespace vtq::local_api
