#include "controllers/app_controller.hpp"

#include "dtos/app_version.hpp"
#include "lib/panic.hpp"
#include "server/json_text.hpp"

namespace vtq::controllers {

using server::HandlerResult;

boost::asio::awaitable<HandlerResult> get_app_version(server::AppState state, server::Request&) {
    // The start-up serves only once the parameters are known: their absence is a broken invariant.
    if (!state.params) panic("the router state holds no application parameters");
    if (!state.params->APP_VERSION) panic("the application parameters hold no APP_VERSION");
    AppVersion v{*state.params->APP_VERSION, APP_VERSION_DISPLAY, APP_COMMIT_ID, APP_ENVIRONMENT,
                 state.params->DEVICE_ID};
    server::JsonObject o;
    o.set("APP_VERSION_ID", std::move(v.APP_VERSION_ID));
    o.set("APP_VERSION_DISPLAY", std::move(v.APP_VERSION_DISPLAY));
    o.set("APP_COMMIT_ID", std::move(v.APP_COMMIT_ID));
    o.set("APP_ENVIRONMENT", std::move(v.APP_ENVIRONMENT));
    if (v.DEVICE_ID)
        o.set("DEVICE_ID", std::move(*v.DEVICE_ID));
    else
        o.set_null("DEVICE_ID");
    co_return server::json_answer(o.to_string());
}

void mount_app_controller(server::Router& router) {
    router.add(server::Method::Get, "/api/app/get-version", get_app_version);
}

}  // namespace vtq::controllers
