#include "search/WorkspaceFiles.h"

#include "model/StoreFile.h"
#include "model/WorkspaceStore.h"
#include "search/PathPatterns.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kestro {

namespace {

constexpr uint64_t maxIgnoreFileSize = 1 << 20;

struct Level {
    std::string relativeFolder;  // "" for the root
    IgnoreRules rules;
};

struct Walk {
    size_t limit;
    const std::atomic<bool>* cancel;
    std::vector<Level> levels;
    WorkspaceFiles out;

    bool stopped() const {
        return out.truncated || (cancel && cancel->load(std::memory_order_relaxed));
    }

    // The deepest .gitignore with a verdict decides, as in git.
    bool ignored(const std::string& relativePath, bool isDirectory) const {
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
            std::string_view inLevel = relativePath;
            if (!it->relativeFolder.empty()) inLevel.remove_prefix(it->relativeFolder.size() + 1);
            const auto verdict = it->rules.check(inLevel, isDirectory);
            if (verdict != IgnoreRules::Verdict::undecided) return verdict == IgnoreRules::Verdict::ignored;
        }
        return false;
    }

    void folder(const std::string& path, const std::string& relativeFolder) {
        if (stopped()) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::string rules = readStoreFile(path + "/.gitignore", maxIgnoreFileSize).value_or(std::string());
        if (relativeFolder.empty()) {
            rules = readStoreFile(path + "/.git/info/exclude", maxIgnoreFileSize).value_or(std::string()) + "\n" + rules;
        }
        IgnoreRules parsed(rules);
        const bool pushed = !parsed.empty();
        if (pushed) levels.push_back(Level{relativeFolder, std::move(parsed)});

        std::vector<std::string> folders;
        while (const dirent* entry = ::readdir(dir)) {
            const WorkspaceEntry kind = workspaceEntry(fd, *entry);
            if (kind != WorkspaceEntry::folder && kind != WorkspaceEntry::file) continue;
            const bool isDirectory = kind == WorkspaceEntry::folder;
            std::string relativePath =
                relativeFolder.empty() ? std::string(entry->d_name) : relativeFolder + "/" + entry->d_name;
            if (!levels.empty() && ignored(relativePath, isDirectory)) continue;
            if (isDirectory) {
                folders.push_back(std::move(relativePath));
                continue;
            }
            if (out.relativePaths.size() >= limit) {
                out.truncated = true;
                break;
            }
            out.relativePaths.push_back(std::move(relativePath));
        }
        ::closedir(dir);
        for (const auto& relative : folders) {
            if (stopped()) break;
            folder(path + "/" + relative.substr(relativeFolder.empty() ? 0 : relativeFolder.size() + 1), relative);
        }
        if (pushed) levels.pop_back();
    }
};

} // namespace

WorkspaceFiles WorkspaceFiles::list(const std::string& root, size_t limit, const std::atomic<bool>* cancel) {
    Walk walk{limit, cancel, {}, {}};
    std::string start = root;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    walk.folder(start, "");
    std::sort(walk.out.relativePaths.begin(), walk.out.relativePaths.end());
    return std::move(walk.out);
}

} // namespace kestro
