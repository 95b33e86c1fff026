#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// The files of a workspace as quick open lists them: every regular file the
// workspace tree would show (no names starting with '.', no symbolic links),
// less what the .gitignore files (and the root's .git/info/exclude) leave out.
struct WorkspaceFiles {
    static constexpr size_t defaultLimit = 200000;

    // Paths relative to root, '/'-separated, sorted bytewise. Stops at limit
    // files (truncated is then set) and as soon as *cancel turns true.
    std::vector<std::string> relativePaths;
    bool truncated = false;

    static WorkspaceFiles list(const std::string& root, size_t limit = defaultLimit,
                               const std::atomic<bool>* cancel = nullptr);
};

} // namespace kestro
