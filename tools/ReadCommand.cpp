// kestro-tool read FILE: reads a document as the editor would and prints
// {"encoding": NAME, "text": TEXT}, or the error description alone.
#include "model/FileEngine.h"
#include "platform/JsonText.h"
#include "tools/ToolCommand.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace kestro::tool {

namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return usageError("read");
    LoadedFile file;
    try {
        file = FileEngine::read(args[0]);
    } catch (const FileError& error) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    std::string out = "{\"encoding\": ";
    bool written = appendCompactJson(out, nlohmann::json(file.encoding));
    out += ", \"text\": ";
    written = written && appendCompactJson(out, nlohmann::json(std::move(file.text)));
    if (!written) {
        std::fprintf(stderr, "%s\n", "文本不是有效的 UTF-8");
        return 1;
    }
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const ToolCommandRegistrar registrar({"read", "FILE", run});

} // namespace

} // namespace kestro::tool
