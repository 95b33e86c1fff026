// Picture headers (truncated, hostile segment lengths, zero sizes): a size or
// nothing, never a read past the end or an endless walk.
#include "export/docx/DocxBuilder.h"

#include "export/XmlEscape.h"

#include <cstdlib>

namespace {

// Escaped text must hold only characters XML 1.0 allows, as well-formed UTF-8.
void checkEscaped(std::string_view in) {
    const std::string out = kestro::escapeXML(in);
    for (std::size_t i = 0; i < out.size();) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '<' || c == '>' || c == '"' || c == '\'')
                std::abort();
            ++i;
            continue;
        }
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > out.size()) std::abort();
        std::uint32_t cp = c & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(out[i + k]);
            if ((d & 0xC0) != 0x80) std::abort();
            cp = cp << 6 | (d & 0x3F);
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) std::abort();
        i += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* kinds[] = {"png", "jpg", "gif", "jpeg"};
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = kestro::DocxBuilder::imageSize(bytes, kinds[data[0] % 4]);
    if (result && (result->width == 0 || result->height == 0)) std::abort();
    checkEscaped(bytes);
    return 0;
}
