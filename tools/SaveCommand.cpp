// kestro-tool save FILE [ENCODING] < TEXT: writes UTF-8 text from standard input
// into FILE the way the editor saves a document (default encoding utf-8), or
// prints the error description.
#include "model/FileEngine.h"
#include "tools/PayloadFile.h"
#include "tools/ToolCommand.h"

#include <cstdio>
#include <string>

namespace kestro::tool {

namespace {

int run(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || args[0].empty()) return usageError("save");
    std::string error;
    auto text = readWholeFile("-", &error);
    if (!text) {
        std::fprintf(stderr, "kestro-tool save: %s\n", error.c_str());
        return 1;
    }
    try {
        FileEngine::write(args[0], *text, args.size() == 2 ? args[1] : "utf-8");
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s\n", e.description().c_str());
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar registrar({"save", "FILE [ENCODING]", run});

} // namespace

} // namespace kestro::tool
