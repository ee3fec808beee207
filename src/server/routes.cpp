/*
 * Gathers the controllers' routes into the router through one call.
 */
#include "server/routes.hpp"

#include "controllers/app_controller.hpp"

namespace vtq::server {

void mount_routes(Router& router) { controllers::mount_app_controller(router); }

}  // namespace vtq::server
