/*
 * Converts between bytes and Base64 text with GLib, copying each GLib buffer into a std::string
 * and freeing it. GLib's decoder skips characters it does not know, so decodeStrict checks the
 * whole text first and decodes only what passed.
 */
#include "platform/Base64.h"

#include <glib.h>

namespace kestro::Base64 {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<std::string> decodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // "=" may stand only in the last two places, and once one is seen a letter fails too:
            // "QQ==" decodes to "A", "QQ=A" gives none.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (padding || !inAlphabet(c)) {
            return std::nullopt;
        }
    }
    if (text.empty()) return std::string();
    // g_base64_decode wants a NUL-terminated string.
    const std::string terminated(text);
    gsize length = 0;
    guchar* bytes = g_base64_decode(terminated.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}

} // namespace kestro::Base64
