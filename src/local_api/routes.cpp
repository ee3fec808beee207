#include "local_api/routes.hpp"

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

void mount_routes(server::Router& router, const AppState& state) {
    controllers::mount_app_controller(router, state);
    controllers::mount_cashdesk_datas_controller(router, state);
    controllers::mount_ticket_controller(router, state);
    controllers::mount_ticket_duplicata_controller(router, state);
    controllers::mount_ticket_entete_controller(router, state);
    controllers::mount_ticket_lignes_controller(router, state);
    controllers::mount_ticket_reglements_controller(router, state);
    controllers::mount_ticket_currentpiece_controller(router, state);
    controllers::mount_pdevice_controller(router, state);
    controllers::mount_cashdesk_syncdown_controller(router, state);
}

}  // namespace vtq::local_api
