#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct dirent;

namespace kestro {

// What the workspace makes of one entry of a folder's listing (dirFd is the
// folder's): names starting with '.' and symbolic links are left out; the
// tree shows every other entry, the search reads folders and regular files.
enum class WorkspaceEntry { skipped, folder, file, other };
WorkspaceEntry workspaceEntry(int dirFd, const dirent& entry);

class MainQueue;
class Timer;
class InotifySource;

// One entry of the workspace tree. Every scan builds new nodes, so listeners
// keep state by path, never by node.
struct Node {
    std::string url;
    bool isDirectory = false;
    std::vector<std::shared_ptr<Node>> children;
};

// The workspace folder: scanned into a bounded tree, watched with inotify on
// every listed folder, rescanned after a quiet period, and reported only when
// the set or order of names actually changed.
class WorkspaceStore {
public:
    static constexpr int maxNodes = 5000;
    static constexpr size_t maxEntriesPerFolder = 500;
    static constexpr int maxDepth = 7;
    static constexpr int64_t latencyMs = 300;
    static constexpr int64_t rescanDelayMs = 300;
    // Events keep postponing a pending rescan, but not beyond this long after
    // the first of them, so a steady writer still gets the tree refreshed.
    static constexpr int64_t maxPostponeMs = 5000;

    explicit WorkspaceStore(std::shared_ptr<MainQueue> queue);
    ~WorkspaceStore();

    WorkspaceStore(const WorkspaceStore&) = delete;
    WorkspaceStore& operator=(const WorkspaceStore&) = delete;

    std::function<void()> onDidChange;

    void open(const std::string& url);
    // Stops watching and forgets the folder; onDidChange is not called.
    void close();
    bool isOpen() const { return rootURL_.has_value(); }
    void rescan();
    void scheduleRescan();
    void startWatching(const std::string& url);
    void stopWatching();

    const std::optional<std::string>& rootURL() const { return rootURL_; }
    std::shared_ptr<const Node> root() const { return root_; }
    static std::string signature(const Node& node);
    // The tree a rescan of url would build, without a store or any watching.
    static std::shared_ptr<Node> scanTree(const std::string& url);

    // Diagnostics: scans run since construction, folders under watch.
    size_t scanCount() const { return scanCount_; }
    size_t watchedFolderCount() const { return wdByPath_.size(); }
    bool isWatching() const { return eventStream_ != nullptr; }
    InotifySource* eventSource() const { return eventStream_.get(); }

private:
    struct Scan;
    std::shared_ptr<Node> buildNode(Scan& scan, int parentFd, const std::string& name, const std::string& url,
                                    bool isFolder, int depth);
    void watchFolder(Scan& scan, const std::string& path);
    void streamEvent(int wd, uint32_t mask);

    std::shared_ptr<MainQueue> queue_;
    std::optional<std::string> rootURL_;
    std::shared_ptr<Node> root_;
    std::unique_ptr<InotifySource> eventStream_;
    std::shared_ptr<Timer> rescanItem_;
    std::shared_ptr<Timer> latencyItem_;
    std::optional<int64_t> burstStartMs_;
    std::optional<std::string> lastSignature_;
    std::unordered_map<std::string, int> wdByPath_;
    std::unordered_map<int, std::string> pathByWd_;
    bool watchLimitReached_ = false;
    size_t scanCount_ = 0;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kestro
