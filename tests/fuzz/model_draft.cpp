// The draft reader on arbitrary file contents: never crashes, and whatever it
// accepts survives being written and read again.
#include "model/DraftStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto draft = kestro::DraftStore::decodeDraft(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!draft) return 0;
    auto again = kestro::DraftStore::decodeDraft(kestro::DraftStore::encodeDraft(*draft));
    if (!again || again->id != draft->id || again->content != draft->content || again->title != draft->title) std::abort();
    return 0;
}
