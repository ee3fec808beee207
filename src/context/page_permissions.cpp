#include "context/page_permissions.hpp"

#include <array>

namespace vtq::context {

namespace {

// The default sets of the core groups, plus window minimize, dialog and process.
constexpr std::array<std::string_view, 96> kGranted = {
    // app
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    // dialog
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    // event
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // process
    "plugin:process|exit",
    "plugin:process|restart",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

PagePermissionTable build_table() {
    PagePermissionTable table;
    const CommandGrant grant{.window_labels = {"main"},
                             .webview_labels = {},
                             .context = GrantContext{.local = true, .remote_url_pattern = {}},
                             .scope = std::nullopt};
    for (auto name : kGranted)
        table.allowed_commands.emplace(std::string(name), std::vector{grant});
    return table;
}

bool context_matches(const GrantContext& context, const PageOrigin& origin) {
    if (context.local) return origin.local;
    return !origin.local && label_matches(context.remote_url_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& p : patterns) {
        if (label_matches(p, label)) return true;
    }
    return false;
}

}  // namespace

const PagePermissionTable& page_permission_table() {
    static const PagePermissionTable table = build_table();
    return table;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last '*'.
    std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
    while (s < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[s])) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<const CommandGrant*> matching_grants(const PagePermissionTable& table,
                                                 std::string_view name,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const PageOrigin& origin) {
    std::vector<const CommandGrant*> out;
    auto it = table.allowed_commands.find(name);
    if (it == table.allowed_commands.end()) return out;
    for (const auto& grant : it->second) {
        if (!context_matches(grant.context, origin)) continue;
        if (any_matches(grant.webview_labels, webview_label) ||
            any_matches(grant.window_labels, window_label)) {
            out.push_back(&grant);
        }
    }
    return out;
}

}  // namespace vtq::context
