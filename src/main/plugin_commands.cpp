#include "main/plugin_commands.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "context/configuration.hpp"
#include "main/dialogs.hpp"
#include "main/shell.hpp"
#include "main/web_window.hpp"

namespace vtq::shell {

namespace {

using commands::ArgValue;
using commands::CommandArgs;
using commands::json_quote;
using commands::Responder;
namespace fs = std::filesystem;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

std::string not_available(std::string_view group, std::string_view command) {
    return fmt::format("Command plugin:{}|{} is not available in this shell", group, command);
}

std::string size_json(int w, int h, int scale) {
    return fmt::format("{{\"width\":{},\"height\":{}}}", w * scale, h * scale);
}

std::string position_json(int x, int y, int scale) {
    return fmt::format("{{\"x\":{},\"y\":{}}}", x * scale, y * scale);
}

std::string monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return "null";
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return fmt::format(
        "{{\"name\":{},\"size\":{},\"position\":{},\"workArea\":{{\"position\":{},\"size\":{}}},"
        "\"scaleFactor\":{}}}",
        model != nullptr ? json_quote(model) : "null",
        size_json(geometry.width, geometry.height, scale),
        position_json(geometry.x, geometry.y, scale), position_json(work.x, work.y, scale),
        size_json(work.width, work.height, scale), scale);
}

std::string bool_json(bool b) { return b ? "true" : "false"; }

// --- window ---------------------------------------------------------------------------------

std::expected<std::string, std::string> window_command(Shell& shell, WebWindow& caller,
                                                       std::string_view command,
                                                       const CommandArgs& args) {
    GdkDisplay* display = gdk_display_get_default();
    if (command == "get_all_windows") {
        std::string out = "[";
        for (WebWindow* w : shell.windows()) {
            if (out.size() > 1) out += ",";
            out += json_quote(w->label());
        }
        return out + "]";
    }
    if (command == "available_monitors") {
        std::string out = "[";
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (i > 0) out += ",";
            out += monitor_json(gdk_display_get_monitor(display, i));
        }
        return out + "]";
    }
    if (command == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (command == "monitor_from_point") {
        const ArgValue* x = args.find("x");
        const ArgValue* y = args.find("y");
        if (x == nullptr || y == nullptr || x->kind != ArgValue::Kind::Number ||
            y->kind != ArgValue::Kind::Number) {
            return failure("invalid args for command monitor_from_point: expected numbers x and y");
        }
        return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x->number),
                                                             static_cast<int>(y->number)));
    }
    if (command == "cursor_position") {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return position_json(x, y, 1);
    }

    // The rest concern one window: the one named by "label", the caller's by default.
    WebWindow* target = &caller;
    if (auto label = args.string("label")) target = shell.window(*label);
    if (target == nullptr) return failure("window not found");
    GtkWindow* w = target->gtk_window();
    GtkWidget* widget = GTK_WIDGET(w);
    int scale = gtk_widget_get_scale_factor(widget);
    const auto& config = target->config();

    if (command == "minimize") {
        target->minimize();
        return std::string("null");
    }
    if (command == "internal_toggle_maximize") {
        target->toggle_maximize();
        return std::string("null");
    }
    if (command == "is_fullscreen") return bool_json(target->is_fullscreen());
    if (command == "is_maximized") return bool_json(target->is_maximized());
    if (command == "is_minimized") return bool_json(target->is_minimized());
    if (command == "is_visible") return bool_json(target->is_visible());
    if (command == "is_focused") return bool_json(target->is_focused());
    if (command == "is_always_on_top") return bool_json(target->is_always_on_top());
    if (command == "is_decorated") return bool_json(gtk_window_get_decorated(w));
    if (command == "is_resizable") return bool_json(gtk_window_get_resizable(w));
    if (command == "is_closable") return bool_json(gtk_window_get_deletable(w));
    if (command == "is_maximizable") return bool_json(config.maximizable && config.resizable);
    if (command == "is_minimizable") return bool_json(config.minimizable);
    if (command == "is_enabled") return bool_json(gtk_widget_get_sensitive(widget));
    if (command == "title") {
        const char* title = gtk_window_get_title(w);
        return json_quote(title != nullptr ? title : "");
    }
    if (command == "scale_factor") return std::to_string(scale);
    if (command == "theme") {
        gboolean dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                     "gtk-theme-name", &theme, nullptr);
        bool is_dark = dark || (theme != nullptr && g_str_has_suffix(theme, "-dark"));
        g_free(theme);
        return json_quote(is_dark ? "dark" : "light");
    }
    GdkWindow* native = gtk_widget_get_window(widget);
    if (command == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(target->web_view()), &a);
        return size_json(a.width, a.height, scale);
    }
    if (command == "outer_size" || command == "outer_position") {
        GdkRectangle frame{0, 0, 0, 0};
        if (native != nullptr) gdk_window_get_frame_extents(native, &frame);
        return command == "outer_size" ? size_json(frame.width, frame.height, scale)
                                       : position_json(frame.x, frame.y, scale);
    }
    if (command == "inner_position") {
        int x = 0, y = 0;
        if (native != nullptr) gdk_window_get_origin(native, &x, &y);
        return position_json(x, y, scale);
    }
    if (command == "current_monitor") {
        return native != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, native))
                                 : std::string("null");
    }
    return failure(not_available("window", command));
}

// --- webview ----------------------------------------------------------------------------------

std::expected<std::string, std::string> webview_command(Shell& shell, WebWindow& caller,
                                                        std::string_view command,
                                                        const CommandArgs& args) {
    if (command == "get_all_webviews") {
        std::string out = "[";
        for (WebWindow* w : shell.windows()) {
            if (out.size() > 1) out += ",";
            out += fmt::format("{{\"windowLabel\":{0},\"label\":{0}}}", json_quote(w->label()));
        }
        return out + "]";
    }
    WebWindow* target = &caller;
    if (auto label = args.string("label")) target = shell.window(*label);
    if (target == nullptr) return failure("webview not found");
    GtkWidget* view = GTK_WIDGET(target->web_view());
    int scale = gtk_widget_get_scale_factor(view);
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    if (command == "webview_position") return position_json(a.x, a.y, scale);
    if (command == "webview_size") return size_json(a.width, a.height, scale);
    // internal_toggle_devtools: the release build has no developer tools.
    return failure(not_available("webview", command));
}

// --- path -------------------------------------------------------------------------------------

std::expected<fs::path, std::string> env_dir(const char* variable, const char* fallback_in_home) {
    if (const char* v = std::getenv(variable); v != nullptr && *v == '/') return fs::path(v);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / fallback_in_home;
    }
    return failure(fmt::format("neither {} nor HOME is set", variable));
}

std::expected<fs::path, std::string> special_dir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    if (dir == nullptr) return failure("unknown path");
    return fs::path(dir);
}

std::expected<fs::path, std::string> base_directory(Shell& shell, std::string_view name) {
    const AppHandle& app = shell.app_handle();
    const std::string id(context::kIdentifier);
    if (name == "AppData" || name == "AppLocalData" || name == "AppConfig") {
        if (!app.data_dir) return failure(app.data_dir.error());
        return *app.data_dir;
    }
    if (name == "AppLog") return app.log_dir();
    if (name == "AppCache") {
        auto cache = env_dir("XDG_CACHE_HOME", ".cache");
        if (!cache) return cache;
        return *cache / id;
    }
    if (name == "Data" || name == "LocalData") return env_dir("XDG_DATA_HOME", ".local/share");
    if (name == "Cache") return env_dir("XDG_CACHE_HOME", ".cache");
    if (name == "Config") return env_dir("XDG_CONFIG_HOME", ".config");
    if (name == "Home") {
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
            return fs::path(home);
        return failure("HOME is not set");
    }
    if (name == "Temp") return fs::temp_directory_path();
    if (name == "Desktop") return special_dir(G_USER_DIRECTORY_DESKTOP);
    if (name == "Document") return special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (name == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (name == "Picture") return special_dir(G_USER_DIRECTORY_PICTURES);
    if (name == "Audio") return special_dir(G_USER_DIRECTORY_MUSIC);
    if (name == "Video") return special_dir(G_USER_DIRECTORY_VIDEOS);
    return failure(fmt::format("unknown base directory {}", name));
}

std::expected<std::vector<std::string>, std::string> path_list(const CommandArgs& args) {
    const ArgValue* paths = args.find("paths");
    if (paths == nullptr || paths->kind != ArgValue::Kind::Array) {
        return failure("invalid args `paths`: expected a list of texts");
    }
    std::vector<std::string> out;
    for (const auto& p : paths->items) {
        if (p.kind != ArgValue::Kind::String)
            return failure("invalid args `paths`: expected a list of texts");
        out.push_back(p.text);
    }
    return out;
}

std::expected<std::string, std::string> path_command(Shell& shell, std::string_view command,
                                                     const CommandArgs& args) {
    if (command == "resolve_directory") {
        auto name = args.string("directory");
        if (!name)
            return failure("invalid args `directory`: expected the name of a base directory");
        auto dir = base_directory(shell, *name);
        if (!dir) return failure(dir.error());
        fs::path out = *dir;
        if (auto sub = args.string("path"); sub && !sub->empty()) out /= *sub;
        return json_quote(out.lexically_normal().string());
    }
    if (command == "join" || command == "resolve") {
        auto parts = path_list(args);
        if (!parts) return failure(parts.error());
        fs::path out;
        for (const auto& p : *parts) out /= p;
        if (command == "resolve") out = fs::absolute(out);
        return json_quote(out.lexically_normal().string());
    }
    auto path = args.required_string(std::string("plugin:path|") + std::string(command), "path");
    if (!path) return failure(path.error());
    fs::path p(*path);
    if (command == "normalize") return json_quote(p.lexically_normal().string());
    if (command == "is_absolute") return bool_json(p.is_absolute());
    if (command == "dirname") {
        if (!p.has_parent_path()) return failure("Path does not have a parent");
        return json_quote(p.parent_path().string());
    }
    if (command == "extname") {
        if (!p.has_extension()) return failure("Path does not have an extension");
        return json_quote(p.extension().string().substr(1));
    }
    if (command == "basename") {
        if (!p.has_filename()) return failure("Path does not have a basename");
        std::string name = p.filename().string();
        if (auto ext = args.string("ext"); ext && name.ends_with(*ext)) {
            name.resize(name.size() - ext->size());
        }
        return json_quote(name);
    }
    return failure(not_available("path", command));
}

// --- app, event, process --------------------------------------------------------------------

std::expected<std::string, std::string> app_command(Shell& shell, std::string_view command) {
    const auto& config = shell.context().config;
    if (command == "name") return json_quote(config.product_name);
    if (command == "version") return json_quote(config.version);
    if (command == "identifier") return json_quote(config.identifier);
    if (command == "shell_version") return json_quote(config.version);
    if (command == "bundle_type") return std::string("null");
    return failure(not_available("app", command));
}

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

std::expected<std::string, std::string> event_command(Shell& shell, WebWindow& caller,
                                                      std::string_view command,
                                                      const CommandArgs& args) {
    auto event = args.string("event");
    if (!event || !valid_event_name(*event)) {
        return failure(
            "invalid args `event`: event names hold letters, digits, '-', '/', ':' and '_'");
    }
    const ArgValue* payload = args.find("payload");
    std::string payload_json = payload != nullptr ? payload->json() : "null";
    const ArgValue* target = args.find("target");
    std::string kind = "Any", label;
    if (target != nullptr && target->kind == ArgValue::Kind::Object) {
        if (const ArgValue* k = target->member("kind"); k && k->kind == ArgValue::Kind::String)
            kind = k->text;
        if (const ArgValue* l = target->member("label"); l && l->kind == ArgValue::Kind::String)
            label = l->text;
    }
    if (command == "listen") {
        const ArgValue* handler = args.find("handler");
        if (handler == nullptr || handler->kind != ArgValue::Kind::Number) {
            return failure("invalid args `handler`: expected a callback number");
        }
        return std::to_string(
            caller.listen(*event, kind, label, static_cast<int>(handler->number)));
    }
    if (command == "unlisten") {
        const ArgValue* id = args.find("eventId");
        if (id == nullptr || id->kind != ArgValue::Kind::Number) {
            return failure("invalid args `eventId`: expected a number");
        }
        caller.unlisten(*event, static_cast<int>(id->number));
        return std::string("null");
    }
    if (command == "emit") {
        shell.emit(*event, payload_json);
        return std::string("null");
    }
    if (command == "emit_to") {
        shell.emit(*event, payload_json, kind == "Any" ? std::nullopt : std::optional(label));
        return std::string("null");
    }
    return failure(not_available("event", command));
}

std::expected<std::string, std::string> process_command(Shell& shell, std::string_view command,
                                                        const CommandArgs& args) {
    if (command == "exit") {
        int code = 0;
        if (const ArgValue* c = args.find("code");
            c != nullptr && c->kind == ArgValue::Kind::Number) {
            code = static_cast<int>(c->number);
        }
        shell.exit(code);
        return std::string("null");
    }
    if (command == "restart") {
        shell.restart();
        return std::string("null");
    }
    return failure(not_available("process", command));
}

}  // namespace

void run_plugin_command(Shell& shell, WebWindow& caller, std::string_view group,
                        std::string_view command, const CommandArgs& args, Responder respond) {
    if (group == "dialog") return run_dialog_command(caller, command, args, std::move(respond));
    if (group == "window") return respond(window_command(shell, caller, command, args));
    if (group == "webview") return respond(webview_command(shell, caller, command, args));
    if (group == "path") return respond(path_command(shell, command, args));
    if (group == "app") return respond(app_command(shell, command));
    if (group == "event") return respond(event_command(shell, caller, command, args));
    if (group == "process") return respond(process_command(shell, command, args));
    // menu, tray, image, resources: granted to the page, but this shell has no such part.
    respond(failure(not_available(group, command)));
}

}  // namespace vtq::shell
