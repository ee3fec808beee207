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
        .content_security_policy = false,
    };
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
