/*
 * Decodes percent escapes in one pass; the two public functions differ only in how a malformed
 * escape ends.
 */
#include "platform/PercentDecoding.h"

namespace kestro::PercentDecoding {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the escapes; a malformed one is kept when lenient, or ends the
// decoding with none.
std::optional<std::string> decode(std::string_view text, bool lenient) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A cut-off escape such as "%4" counts as malformed, without reading past the end.
        const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            if (!lenient) return std::nullopt;
            out += '%';
            // Only the "%" is used up, so "%%41" still becomes "%A".
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

} // namespace

// Dereferencing is fine because lenient decoding has no path that returns none.
std::string lenient(std::string_view text) { return *decode(text, true); }

std::optional<std::string> strict(std::string_view text) { return decode(text, false); }

} // namespace kestro::PercentDecoding
