// kestro-tool: the program's headless command line over the model and export layers.
#include "tools/ToolCommand.h"

#include <kestro/Version.h>

#include <cstdio>
#include <map>

namespace kestro::tool {

namespace {
// The registrars are static objects in several source files, whose order of construction is not
// fixed. A static local is created on first use, so the map exists whichever registrar runs first.
std::map<std::string, ToolCommand>& registry() {
    static std::map<std::string, ToolCommand> commands;
    return commands;
}
} // namespace

ToolCommandRegistrar::ToolCommandRegistrar(ToolCommand command) {
    std::string name = command.name;
    // emplace keeps the existing entry when a name is registered twice. The key is a separate copy
    // because command is moved into the map.
    registry().emplace(std::move(name), std::move(command));
}

int usageError(const std::string& name) {
    auto it = registry().find(name);
    if (it == registry().end()) {
        std::fprintf(stderr, "用法: kestro-tool COMMAND [ARGS...]\n");
    } else {
        std::fprintf(stderr, "用法: kestro-tool %s %s\n", name.c_str(), it->second.usage.c_str());
    }
    return 2;
}

} // namespace kestro::tool

int main(int argc, char** argv) {
    using namespace kestro::tool;
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::printf("kestro-tool %s\n", KESTRO_VERSION);
        return 0;
    }
    if (argc < 2) {
        std::string names;
        // A map iterates in sorted order, so the names come out as "encode|epub|history" and so
        // on, whatever the order of registration.
        for (const auto& [name, command] : registry()) names += (names.empty() ? "" : "|") + name;
        std::fprintf(stderr, "用法: kestro-tool %s [ARGS...]\n", names.empty() ? "COMMAND" : names.c_str());
        return 2;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "kestro-tool: 未知命令 \"%s\"\n", argv[1]);
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
