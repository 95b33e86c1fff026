/*
 * Answers page requests for one custom URI scheme with bytes from a replaceable provider.
 * ensureRegistered ties the scheme to WebKit's default context; from then on each request runs
 * onRequest, which asks the current provider and sends either a response or an error. Without a
 * provider, requests are refused.
 */
#include "platform/gtk/LocalImageScheme.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

namespace kestro::LocalImageScheme {

namespace {

constexpr const char* kScheme = "kestro-image";

// Looked up anew on each request, so setProvider works before or after registration and a later
// call replaces the earlier provider.
Provider& provider() {
    static Provider instance;
    return instance;
}

void refuse(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "image not available");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Served> served;
    if (uri && provider()) served = provider()(uri);
    if (!served) {
        refuse(request);
        return;
    }
    const auto size = static_cast<gssize>(served->bytes.size());
    // The stream can be read after this function returns and served is gone, so it gets its own
    // copy, released with g_free.
    auto* copy = static_cast<char*>(g_memdup2(served->bytes.data(), served->bytes.size()));
    GInputStream* stream = g_memory_input_stream_new_from_data(copy, size, g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, served->mime.c_str());
    // The page (a file: document) reads the bytes with fetch for the Word export.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The answer depends on which document is shown; never reuse it for another.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Takes ownership of headers, so they are not released below, unlike response and stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void setProvider(Provider p) { provider() = std::move(p); }

void ensureRegistered() {
    static bool registered = false;
    if (registered) return;
    // The scheme may be registered only once per context, and every view calls this.
    registered = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, onRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                kScheme);
}

} // namespace kestro::LocalImageScheme
