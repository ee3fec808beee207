#include "context/configuration.hpp"

#include "lib/panic.hpp"

namespace vtq::context {

Configuration app_configuration() {
    WindowConfig main{
        .label = std::string(kMainWindowLabel),
        .create_at_start = true,
        .start_page = "index.html",
        .title = std::string(kProductName),
        .width = 800.0,
        .height = 600.0,
        .fullscreen = true,
        .maximized = false,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .decorations = true,
        .visible = true,
        .focus = true,
        .always_on_top = false,
        .skip_taskbar = false,
        .zoom_hotkeys = false,
        .private_browsing = false,
    };
    return Configuration{
        .product_name = std::string(kProductName),
        .version = std::string(kVersion),
        .identifier = std::string(kIdentifier),
        .main_window = std::move(main),
        .with_global_page_interface = true,
        .content_security_policy = true,
    };
}

std::string page_content_security_policy(std::string_view local_api_origin) {
    std::string local = local_api_origin.empty() ? "" : std::string(local_api_origin) + " ";
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; font-src 'self' data:; "
           "connect-src 'self' " +
           local + std::string(kPageRemoteConnectSources) +
           "; frame-src 'none'; child-src 'none'; worker-src 'self'; object-src 'none'; "
           "frame-ancestors 'none'; base-uri 'self'; form-action 'none'";
}

PackageInfo package_info() {
    auto version = SemVer::parse(kVersion);
    if (!version) vtq::panic("the compiled-in version does not parse");
    return PackageInfo{
        .name = std::string(kProductName),
        .version = *version,
        .authors = "Atelier Verdal Soft",
        .description = "Verdal Tessan",
        .package_name = "verdal-tessan-workspace-app",
    };
}

}  // namespace vtq::context
