// kestro-tool workspace-tree FOLDER: prints the workspace tree the sidebar
// would show, one path per line, folders marked with a trailing "/".
#include "model/WorkspaceStore.h"
#include "tools/ToolCommand.h"

#include <cstdio>

namespace kestro::tool {

namespace {

int runWorkspaceTree(const std::vector<std::string>& args) {
    if (args.size() != 1) return usageError("workspace-tree");
    const auto tree = WorkspaceStore::scanTree(args[0]);
    const std::string sig = tree ? WorkspaceStore::signature(*tree) : std::string();
    std::fwrite(sig.data(), 1, sig.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

const ToolCommandRegistrar registrar({"workspace-tree", "FOLDER", runWorkspaceTree});

} // namespace

} // namespace kestro::tool
