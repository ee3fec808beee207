/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the file's folder with
 * xdg-open when that fails. The request lives on the heap because the answer arrives after the
 * call has returned.
 */
#include "tray/file_manager.hpp"

#include <gio/gio.h>

#include <memory>

namespace vtq::tray {

namespace {

struct Request {
    std::filesystem::path file;
    std::function<void(std::string)> on_failure;
};

// For /a/logs/app.log this opens /a/logs. on_failure hears only that the program could not be
// started, not how it ended.
void open_folder(const Request& request) {
    std::string folder = request.file.parent_path().string();
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
    GError* error = nullptr;
    // Not waited for; GLib reaps the child.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error)) {
        request.on_failure(error->message);
        g_error_free(error);
    }
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership released with the call, so the request is freed on both paths.
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    g_error_free(error);
    open_folder(*request);
}

}  // namespace

void show_in_file_manager(const std::filesystem::path& file,
                          std::function<void(std::string)> on_failure) {
    auto request = std::make_unique<Request>(Request{file, std::move(on_failure)});
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        return open_folder(*request);
    }
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    // Without a URI, the plain path is sent instead. The builder copies the string, so uri can be
    // freed right after.
    g_variant_builder_add(&uris, "s", uri != nullptr ? uri : file.c_str());
    g_free(uri);
    // An answer missing after 5000 ms counts as an error and leads to the folder. GLib holds its
    // own reference to the connection while the call is pending.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, on_show_items, request.release());
    g_object_unref(bus);
}

}  // namespace vtq::tray
