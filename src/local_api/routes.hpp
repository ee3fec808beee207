#pragma once
// The route table of the local API, in the composition: each route a line (method, path, the
// record it reads, handler), the ticket tables' and the reference lists' routes expanded from
// their own descriptions; every handler is bound with the state as it is mounted. The HTTP frame
// itself knows no controller.
#include "server/router.hpp"
#include "services/app_state.hpp"

namespace vtq::local_api {

// `state` must outlive the router.
void mount_routes(server::Router& router, const AppState& state);

}  // namespace vtq::local_api
