#pragma once
// Every route of the local API, mounted by its controller module. A new controller adds its
// mount_<name>(router) call to mount_routes.
#include "server/router.hpp"

namespace vtq::server {

void mount_routes(Router& router);

}  // namespace vtq::server
