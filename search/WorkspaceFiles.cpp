/*
 * Lists the files below a root by a depth-first walk. Each folder is read to its end before its
 * subfolders are entered, with the ignore rules of the folders above still in force, and the
 * collected paths are sorted last. A folder that cannot be opened is left out without an error.
 */
#include "search/WorkspaceFiles.h"

#include "model/WorkspaceStore.h"
#include "search/PathPatterns.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kestro {

namespace {

struct Walk {
    size_t limit;
    const std::atomic<bool>* cancel;
    IgnoreStack ignores;
    WorkspaceFiles out;

    bool stopped() const {
        return out.truncated || (cancel && cancel->load(std::memory_order_relaxed));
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
        const bool pushed = ignores.enter(path, relativeFolder);

        std::vector<std::string> folders;
        while (const dirent* entry = ::readdir(dir)) {
            const WorkspaceEntry kind = workspaceEntry(fd, *entry);
            if (kind != WorkspaceEntry::folder && kind != WorkspaceEntry::file) continue;
            const bool isDirectory = kind == WorkspaceEntry::folder;
            std::string relativePath =
                relativeFolder.empty() ? std::string(entry->d_name) : relativeFolder + "/" + entry->d_name;
            if (!ignores.empty() && ignores.ignored(relativePath, isDirectory)) continue;
            if (isDirectory) {
                folders.push_back(std::move(relativePath));
                continue;
            }
            // Tested before adding, so truncated means that one more file was there: exactly 2
            // files with a limit of 2 leave it false.
            if (out.relativePaths.size() >= limit) {
                out.truncated = true;
                break;
            }
            out.relativePaths.push_back(std::move(relativePath));
        }
        ::closedir(dir);
        // Subfolders wait until this folder is closed, so a deep tree does not hold one descriptor
        // per level.
        for (const auto& relative : folders) {
            if (stopped()) break;
            // Takes the parent off again: "src/a" below "src" gives substr(4), which is "a".
            folder(path + "/" + relative.substr(relativeFolder.empty() ? 0 : relativeFolder.size() + 1), relative);
        }
        // Must pair with enter, or this folder's rules would go on applying to its siblings.
        if (pushed) ignores.leave();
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
