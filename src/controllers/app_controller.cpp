#include "controllers/app_controller.hpp"

#include "dtos/app_version.hpp"
#include "json/value.hpp"
#include "lib/panic.hpp"

namespace vtq::controllers {

using server::HandlerResult;

boost::asio::awaitable<HandlerResult> get_app_version(const AppState& state, server::Request&) {
    // The start-up serves only once the parameters are known: their absence is a broken invariant.
    if (!state.params) panic("the router state holds no application parameters");
    if (!state.params->APP_VERSION) panic("the application parameters hold no APP_VERSION");
    AppVersion v{*state.params->APP_VERSION, APP_VERSION_DISPLAY, APP_COMMIT_ID, APP_ENVIRONMENT,
                 state.params->DEVICE_ID};
    // Through a generic object, whose members leave in byte order of their keys.
    json::Value o = json::Value::object();
    o.insert("APP_VERSION_ID", json::Value::string(v.APP_VERSION_ID));
    o.insert("APP_VERSION_DISPLAY", json::Value::string(v.APP_VERSION_DISPLAY));
    o.insert("APP_COMMIT_ID", json::Value::string(v.APP_COMMIT_ID));
    o.insert("APP_ENVIRONMENT", json::Value::string(v.APP_ENVIRONMENT));
    o.insert("DEVICE_ID", v.DEVICE_ID ? json::Value::string(*v.DEVICE_ID) : json::Value());
    co_return server::answer_json(o);
}

}  // namespace vtq::controllers
