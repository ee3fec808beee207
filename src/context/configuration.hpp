#pragma once
// The program's compiled-in configuration: identity, package information and the one window.
#include <cstdint>
#include <string>
#include <string_view>

#include "helpers/semver.hpp"

namespace vtq::context {

inline constexpr std::string_view kProductName = "verdal-tessan-workspace-app";
inline constexpr std::string_view kVersion = "7.3.21";
inline constexpr std::string_view kIdentifier = "com.atelierverdalsoft.verdaltessanworkspaceapp";
inline constexpr std::string_view kMainWindowLabel = "main";
// The page origin of the embedded assets.
inline constexpr std::string_view kAssetScheme = "vtq";
inline constexpr std::string_view kAssetOrigin = "vtq://localhost";

struct WindowConfig {
    std::string label;
    bool create_at_start;
    std::string start_page;  // served from the asset table
    std::string title;
    double width;  // logical pixels, the size outside fullscreen
    double height;
    bool fullscreen;
    bool maximized;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool decorations;
    bool visible;
    bool focus;
    bool always_on_top;
    bool skip_taskbar;
    bool zoom_hotkeys;
    bool private_browsing;  // webview storage discarded at exit
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig main_window;
    bool with_global_page_interface;  // every page gets the shell's page scripts
    // The embedded pages are served with the policy of page_content_security_policy.
    bool content_security_policy;
};

// Remote addresses the web build itself talks to (the publisher's resource server for the update
// manifest); every other connection of the page goes to the local API. Kept in step with
// ui/js/settings.js.
inline constexpr std::string_view kPageRemoteConnectSources =
    "https://ressources.verdaltessan.invalid";

// The Content-Security-Policy of the embedded pages: scripts and the rest from the build only
// (no inline script, no eval), no frames, no plugins, no embedding elsewhere, and connections to
// the build, the local API at `local_api_origin` (the literal address it is bound to; empty when
// it did not start) and kPageRemoteConnectSources only.
std::string page_content_security_policy(std::string_view local_api_origin);

Configuration app_configuration();
PackageInfo package_info();

}  // namespace vtq::context
