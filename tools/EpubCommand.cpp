// kestro-tool epub PAYLOAD.json OUT.epub
#include "tools/ToolCommand.h"
#include "tools/PayloadFile.h"

#include "export/epub/EpubBuilder.h"
#include "platform/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace kestro::tool {
namespace {

// Nothing is written until the payload has been read, decoded and built in memory, so a failure in
// an earlier step leaves OUT.epub as it was.
int run(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("epub");
    std::string error;
    auto json = readPayloadFile(args[0], &error);
    if (!json) {
        std::fprintf(stderr, "kestro-tool epub: %s\n", error.c_str());
        return 1;
    }
    // Text that parses as JSON can still lack the fields an export needs, so this failure gets its
    // own prefix, apart from the read and parse errors above.
    auto payload = epub::decodePayload(*json, &error);
    if (!payload) {
        std::fprintf(stderr, "kestro-tool epub: 无效的导出数据：%s\n", error.c_str());
        return 1;
    }
    auto bytes = EpubBuilder::build(EpubBuilder::toOptions(*payload), &error);
    if (!bytes) {
        std::fprintf(stderr, "kestro-tool epub: %s\n", error.c_str());
        return 1;
    }
    if (!writeFileAtomically(args[1], *bytes, &error)) {
        std::fprintf(stderr, "kestro-tool epub: 无法写入 %s：%s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

// Built during static initialization, so main finds "epub" in the registry.
const ToolCommandRegistrar registrar({"epub", "PAYLOAD.json OUT.epub", run});

} // namespace
} // namespace kestro::tool
