// Encoding detection on arbitrary bytes: never crashes, always yields UTF-8
// text under one of the detection names, and valid UTF-8 comes back unchanged.
#include "model/FileEngine.h"
#include "model/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::set<std::string> names = {"utf-8-bom", "utf-16le", "utf-16be", "utf-8", "gb18030",
                                                "shift_jis", "euc-kr",    "big5",     "latin1"};
    std::string bytes(reinterpret_cast<const char*>(data), size);
    kestro::LoadedFile file = kestro::FileEngine::decode(bytes);
    if (!names.count(file.encoding)) std::abort();
    if (!kestro::Utf8::isValid(file.text)) std::abort();
    if (file.encoding == "utf-8" && file.text != bytes) std::abort();
    // Unicode files are written back byte for byte, mark included.
    if ((file.encoding == "utf-8-bom" || file.encoding == "utf-16le" || file.encoding == "utf-16be") &&
        kestro::FileEngine::encode(file.text, file.encoding) != bytes)
        std::abort();
    return 0;
}
