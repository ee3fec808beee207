#include "local_api/routes.hpp"

#include <string_view>

#include "controllers/app_controller.hpp"
#include "controllers/cashdesk_datas_controller.hpp"
#include "controllers/cashdesk_syncdown_controller.hpp"
#include "controllers/pdevice_controller.hpp"
#include "controllers/ticket_controller.hpp"
#include "controllers/ticket_tables.hpp"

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

// Every route of the API but those expanded from a table's description: the ticket tables served
// as they are stored (ticket_tables.def) and the reference lists (one list engine over the
// registry's tables; see cashdesk_datas_controller).
// clang-format off
constexpr Route kRoutes[] = {
    {Method::Get,  "/api/app/get-version",                                     "",                             get_app_version},
    {Method::Post, "/api/cashdesk/clean-datas",                                "",                             clean_datas_handler},
    {Method::Post, "/api/cashdesk/run-zclosing",                               "CashdeskZClosingDto",          run_zclosing_handler},
    {Method::Post, "/api/cashdesk/tickets/get",                                "QueryParams_TickEntete",       get_tickets_handler},
    {Method::Get,  "/api/cashdesk/tickets/find/{do_piece_internal}",           "",                             find_ticket_handler},
    {Method::Post, "/api/cashdesk/tickets/create",                             "VtqTickItemEnteteDto",         create_ticket_handler},
    {Method::Post, "/api/cashdesk/tickets/update/{do_piece_internal}",         "VtqTickItemDto",               update_ticket_handler},
    {Method::Post, "/api/cashdesk/tickets-retour-entetes/create",              "VtqTickItemEnteteDto",         create_ticket_retour_entete_handler},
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
    for (const TicketTableRoute& route : ticket_table_routes()) {
        router.add(route.method, route.path, state, route.handler);
    }
    for (const ReferenceRoute& route : reference_routes()) {
        router.add(Method::Post, reference_route_path(route), state,
                   [&route](const AppState& s, server::Request& req) {
                       return reference_list_handler(route, s, req);
                   });
    }
}

}  // namespace vtq::local_api
