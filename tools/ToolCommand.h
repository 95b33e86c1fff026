#pragma once

#include <string>
#include <vector>

namespace kestro::tool {

// One subcommand of kestro-tool. Each lives in a file of its own and registers
// itself with a static ToolCommandRegistrar.
struct ToolCommand {
    std::string name;
    std::string usage;  // the arguments after the name, for the usage line
    // args excludes the program and command names. Returns the exit status:
    // 0 success, 1 failure of the operation, 2 wrong usage.
    int (*run)(const std::vector<std::string>& args);
};

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(ToolCommand command);
};

// Prints "用法: kestro-tool NAME USAGE" to standard error and returns 2.
int usageError(const std::string& name);

} // namespace kestro::tool
