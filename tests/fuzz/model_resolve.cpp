// Relative link resolution on arbitrary link texts, against a small real
// folder: never crashes, and an accepted link names an existing non-folder.
#include "model/NativeRelativeLink.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string& docDir() {
    static std::string dir = [] {
        std::string pattern = "/tmp/kestro-fuzz-links-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        ::mkdir((pattern + "/sub").c_str(), 0755);
        for (const char* name : {"/a.md", "/sub/b.md", "/chapter 2.md"})
            if (FILE* f = std::fopen((pattern + name).c_str(), "w")) std::fclose(f);
        return pattern + "/sub";
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string href(reinterpret_cast<const char*>(data), size);
    auto result = kestro::NativeRelativeLink::resolve(href, docDir());
    if (result.isOK()) {
        struct stat st {};
        if (::stat(result.value.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) std::abort();
    } else if (result.value.empty()) {
        std::abort();
    }
    kestro::NativeRelativeLink::resolve(href, "");
    return 0;
}
