// Differential check of the fast JSON text parser against nlohmann's: both must
// accept the same texts and produce the same values. The known, intended
// differences (escaped lone surrogates, nesting beyond the limit, raw NUL bytes)
// are skipped.

#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ours = kestro::parseJsonText(text);
    // The reference stops at a raw NUL as if the text ended there; ours refuses it.
    if (text.find('\0') != std::string_view::npos) return 0;
    auto reference = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (reference.is_discarded()) {
        // Only our lone-surrogate replacement may accept what the reference refuses.
        if (ours && text.find("\\u") == std::string_view::npos && text.find("\\U") == std::string_view::npos) std::abort();
        return 0;
    }
    if (!ours) {
        size_t depth = 0, deepest = 0;
        for (char c : text) {
            if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
            if ((c == ']' || c == '}') && depth) --depth;
        }
        if (deepest <= 512) std::abort();
        return 0;
    }
    if (*ours != reference && ours->dump() != reference.dump()) std::abort();
    return 0;
}
