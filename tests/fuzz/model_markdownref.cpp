// Image reference spelling on arbitrary paths: never crashes and never lets a
// character through that could end or bend a Markdown link.
#include "model/ImageAssetStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    std::string ref = kestro::ImageAssetStore::markdownSafeRef(path);
    std::string body = ref.rfind("file:///", 0) == 0 ? ref.substr(8) : ref;
    for (char c : body) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~' || c == '%' || c == '/';
        if (!ok) std::abort();
    }
    std::string base = kestro::ImageAssetStore::sanitizeBaseName(path);
    if (base.empty() || base.find('/') != std::string::npos) std::abort();
    kestro::ImageAssetStore::relativize(path, "/home/user/docs");
    return 0;
}
