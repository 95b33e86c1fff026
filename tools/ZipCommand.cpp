// kestro-tool zip OUT NAME=FILE...: stores the files in the given order.
#include "tools/ToolCommand.h"
#include "tools/PayloadFile.h"

#include "export/zip/ZIPWriter.h"
#include "platform/AtomicFile.h"

#include <cstdio>

namespace kestro::tool {
namespace {

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) return usageError("zip");
    std::vector<ZIPEntry> entries;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The name is everything before the first "=", so a file path may contain "=".
        const std::size_t equals = args[i].find('=');
        // Refuses an argument without "=", with an empty name or with an empty path.
        // "a.txt=dir/x=1" passes, as name "a.txt" and path "dir/x=1".
        if (equals == std::string::npos || equals == 0 || equals + 1 == args[i].size()) return usageError("zip");
        ZIPEntry entry;
        entry.name = args[i].substr(0, equals);
        std::string error;
        // A path of "-" takes the entry's data from standard input.
        auto data = readWholeFile(args[i].substr(equals + 1), &error);
        if (!data) {
            std::fprintf(stderr, "kestro-tool zip: %s\n", error.c_str());
            return 1;
        }
        // The contents are moved, not copied, but all files are held in memory together until the
        // archive is built.
        entry.data = std::move(*data);
        entries.push_back(std::move(entry));
    }
    std::string error;
    auto archive = ZIPWriter::build(entries, &error);
    if (!archive) {
        std::fprintf(stderr, "kestro-tool zip: %s\n", error.c_str());
        return 1;
    }
    // Reached only when every input was read and the archive built, so an earlier failure leaves
    // OUT as it was.
    if (!writeFileAtomically(args[0], *archive, &error)) {
        std::fprintf(stderr, "kestro-tool zip: 无法写入 %s：%s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar registrar({"zip", "OUT NAME=FILE...", run});

} // namespace
} // namespace kestro::tool
