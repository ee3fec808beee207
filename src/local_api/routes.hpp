#pragma once
// The route table of the local API, put together here in the composition: each controller module
// mounts its own routes, their handlers bound with the state, and a new controller adds its
// mount_<name>(router, state) call here. The HTTP frame itself knows no controller.
#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::local_api {

// `state` must outlive the router.
void mount_routes(server::Router& router, const AppState& state);

}  // namespace vtq::local_api
