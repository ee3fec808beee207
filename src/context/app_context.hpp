#pragma once
// The application context the shell runs with: built once before the event loop, never changed.
#include <array>
#include <string_view>

#include "context/asset_table.hpp"
#include "context/configuration.hpp"
#include "context/page_permissions.hpp"
#include "context/window_icon.hpp"

namespace vtq::context {

struct AppContext {
    Configuration config;
    PackageInfo package;
    const PagePermissionTable* permissions;
    const AssetTable* assets;
    const WindowIcon* default_window_icon;
    std::array<std::string_view, 4> page_scripts;
};

AppContext app_context();

}  // namespace vtq::context
