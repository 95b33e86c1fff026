// kestro-tool docx PAYLOAD.json OUT.docx [--title TITLE]
#include "tools/ToolCommand.h"
#include "tools/PayloadFile.h"

#include "export/docx/DocxBuilder.h"
#include "platform/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace kestro::tool {
namespace {

// Checks the arguments, then reads, decodes, builds and writes in that order, stopping at the
// first failure with a message on stderr and 1. The output is written last, so a bad payload
// leaves an existing file untouched.
int run(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string title = "未命名";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--title") {
            if (i + 1 >= args.size()) return usageError("docx");
            // Steps over the value, so it isn't taken for a path. If the option is repeated, the
            // last title counts.
            title = args[++i];
        } else {
            // Unknown options land here too and count toward the two paths.
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) return usageError("docx");

    std::string error;
    auto json = readPayloadFile(positional[0], &error);
    if (!json) {
        std::fprintf(stderr, "kestro-tool docx: %s\n", error.c_str());
        return 1;
    }
    auto payload = docx::decodePayload(*json, &error);
    if (!payload) {
        std::fprintf(stderr, "kestro-tool docx: 无效的导出数据：%s\n", error.c_str());
        return 1;
    }
    auto bytes = DocxBuilder::build(*payload, title, &error);
    if (!bytes) {
        std::fprintf(stderr, "kestro-tool docx: %s\n", error.c_str());
        return 1;
    }
    if (!writeFileAtomically(positional[1], *bytes, &error)) {
        std::fprintf(stderr, "kestro-tool docx: 无法写入 %s：%s\n", positional[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// Constructed during static initialisation, which registers the command under the name "docx" with
// its usage text.
const ToolCommandRegistrar registrar({"docx", "PAYLOAD.json OUT.docx [--title TITLE]", run});

} // namespace
} // namespace kestro::tool
