// kestro-tool encode NAME: UTF-8 text on standard input, the bytes a save in
// that encoding would write on standard output.
#include "model/FileEngine.h"
#include "tools/ToolCommand.h"

#include <cstdio>
#include <string>

namespace kestro::tool {

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return usageError("encode");
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
    if (std::ferror(stdin)) {
        std::perror("kestro-tool encode");
        return 1;
    }
    const std::string bytes = FileEngine::encode(text, args[0]);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const ToolCommandRegistrar registrar({"encode", "NAME", run});

} // namespace

} // namespace kestro::tool
