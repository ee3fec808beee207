#pragma once
// The route table of the local API, put together here at the composition root: each controller
// module mounts its own routes, and a new controller adds its mount_<name>(router) call here. The
// HTTP frame itself knows no controller.
#include "server/router.hpp"

namespace vtq::lib {

void mount_routes(server::Router& router);

}  // namespace vtq::lib
