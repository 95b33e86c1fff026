/*
 * Matches the leading bytes against fixed signatures, then tries SVG, which has none and must be
 * found by skipping what may precede its root element. The resulting Kind maps to a MIME type or a
 * file extension.
 */
#include "platform/ImageSniff.h"

#include <algorithm>
#include <cctype>

namespace kestro::ImageSniff {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool looksLikeSvg(std::string_view s) {
    // An SVG file names its root element early; markup that takes longer is not one we show.
    s = s.substr(0, std::min<std::size_t>(s.size(), 4096));
    // A NUL byte means binary data or UTF-16 text, neither of which the byte comparisons below can
    // read.
    if (s.find('\0') != std::string_view::npos) return false;
    if (startsWith(s, "\xEF\xBB\xBF")) s.remove_prefix(3);
    // Each pass drops white space and one leading construct, so these may come in any number and
    // order. An unterminated one, or one whose end lies past the 4096-byte cut, is refused.
    for (;;) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        if (startsWith(s, "<?")) {
            const auto end = s.find("?>");
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 2);
        } else if (startsWith(s, "<!--")) {
            const auto end = s.find("-->");
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 3);
        } else if (startsWith(s, "<!DOCTYPE") || startsWith(s, "<!doctype")) {
            const auto end = s.find('>');
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 1);
        } else {
            break;
        }
    }
    // The fifth byte must exist and end the element name: "<svg>" and "<svg/" pass, while "<svgx"
    // and a bare "<svg" do not.
    if (!startsWith(s, "<svg") || s.size() < 5) return false;
    const unsigned char after = static_cast<unsigned char>(s[4]);
    return std::isspace(after) || after == '>' || after == '/';
}

} // namespace

std::optional<Kind> kindOf(std::string_view b) {
    if (startsWith(b, "\x89PNG\r\n\x1A\n")) return Kind::png;
    if (startsWith(b, "\xFF\xD8\xFF")) return Kind::jpeg;
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return Kind::gif;
    // RIFF also holds other formats, so the tag at bytes 8 to 11 decides; bytes 4 to 7 are the
    // chunk size and vary. The length test comes first because compare throws when its start is
    // past the end.
    if (b.size() >= 12 && startsWith(b, "RIFF") && b.compare(8, 4, "WEBP") == 0) return Kind::webp;
    if (looksLikeSvg(b)) return Kind::svg;
    return std::nullopt;
}

std::string mimeOf(Kind kind) {
    switch (kind) {
    case Kind::png: return "image/png";
    case Kind::jpeg: return "image/jpeg";
    case Kind::gif: return "image/gif";
    case Kind::webp: return "image/webp";
    case Kind::svg: return "image/svg+xml";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "application/octet-stream";
}

std::string extensionOf(Kind kind) {
    switch (kind) {
    case Kind::png: return "png";
    case Kind::jpeg: return "jpg";
    case Kind::gif: return "gif";
    case Kind::webp: return "webp";
    case Kind::svg: return "svg";
    }
    return "bin";
}

} // namespace kestro::ImageSniff
