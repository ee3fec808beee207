/*
 * Serves the page's files to WebKit from an in-memory asset table under a custom URI scheme. Each
 * request is resolved by its path and either fails as not found or is answered from the asset's
 * bytes. HTML alone is held back until the local API's origin is decided, because its
 * Content-Security-Policy is built from that origin.
 */
#include "main/asset_scheme.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "context/configuration.hpp"
#include "main/shell.hpp"

namespace vtq::shell {

namespace {

// Neither pointer is owned: the asset table and the shell must outlive the scheme's registration.
struct SchemeData {
    const context::AssetTable* assets;
    Shell* shell;
};

void answer(WebKitURISchemeRequest* request, context::ResolvedAsset hit, const std::string* policy) {
    // The bytes move to the heap and GBytes wraps them without a copy; the vector is deleted when
    // the last reference to the GBytes goes, which may be after this function returns.
    auto* body = new std::vector<unsigned char>(std::move(hit.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, hit.mime_type.c_str());
    if (policy != nullptr) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only the references created here; WebKit holds its own for as long as it reads the
    // body.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    on_main_thread([&] {
        const auto* scheme = static_cast<const SchemeData*>(data);
        const gchar* path = webkit_uri_scheme_request_get_path(request);
        auto hit = context::resolve_asset_request(*scheme->assets, path != nullptr ? path : "");
        if (!hit) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // An exact match: a type carrying a charset parameter would be answered at once, without a
        // policy.
        if (hit->mime_type != "text/html") return answer(request, std::move(*hit), nullptr);
        // The answer may come after this handler has returned, so the request is kept alive until
        // the callback's matching unref.
        g_object_ref(request);
        scheme->shell->when_local_api_decided(
            [request, hit = std::make_shared<context::ResolvedAsset>(std::move(*hit))](
                const std::string& origin) {
                std::string policy = context::page_content_security_policy(origin);
                answer(request, std::move(*hit), &policy);
                g_object_unref(request);
            });
    });
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const context::AssetTable& assets,
                           Shell& shell) {
    std::string scheme(context::kAssetScheme);
    // Handed to WebKit along with the deleter below, so nothing here frees it.
    auto* data = new SchemeData{&assets, &shell};
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_request, data,
                                           [](gpointer p) { delete static_cast<SchemeData*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // A secure context, like the embedded pages of other shells, so that the page's APIs that
    // need one (storage, crypto) work.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vtq::shell
