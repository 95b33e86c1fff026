// The session reader on arbitrary file contents: never crashes, and whatever
// it accepts survives being written and read again.
#include "model/SessionStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto session = kestro::SessionStore::decodeSession(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!session) return 0;
    auto again = kestro::SessionStore::decodeSession(kestro::SessionStore::encodeSession(*session));
    if (!again || !(*again == *session)) std::abort();
    kestro::SessionStore::orderForRestore(session->openFiles, session->activeFile);
    return 0;
}
