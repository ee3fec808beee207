/*
 * Gathers the configuration, package details and page resources into one value for the shell.
 */
#include "context/app_context.hpp"

#include "context/embedded_assets.hpp"
#include "context/page_scripts.hpp"

namespace vtq::context {

AppContext app_context() {
    Configuration config = app_configuration();
    const AssetTable& assets = embedded_asset_table();
    PackageInfo package = package_info();
    const PagePermissionTable& permissions = page_permission_table();
    // The permissions, assets and icon are held by address, so they must outlive the context; the
    // configuration and package are moved in.
    return AppContext{
        .config = std::move(config),
        .package = std::move(package),
        .permissions = &permissions,
        .assets = &assets,
        .default_window_icon = &default_window_icon(),
        .page_scripts = global_page_scripts(),
    };
}

}  // namespace vtq::context
