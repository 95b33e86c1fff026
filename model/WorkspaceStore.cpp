#include "model/WorkspaceStore.h"

#include "model/InotifySource.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestro {

WorkspaceEntry workspaceEntry(int dirFd, const dirent& entry) {
    if (entry.d_name[0] == '.') return WorkspaceEntry::skipped;
    if (entry.d_type != DT_UNKNOWN) {
        switch (entry.d_type) {
        case DT_LNK: return WorkspaceEntry::skipped;
        case DT_DIR: return WorkspaceEntry::folder;
        case DT_REG: return WorkspaceEntry::file;
        default: return WorkspaceEntry::other;
        }
    }
    // The listing carries no type here: a stat tells, without following a link.
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
        return WorkspaceEntry::skipped;
    if (S_ISDIR(st.st_mode)) return WorkspaceEntry::folder;
    return S_ISREG(st.st_mode) ? WorkspaceEntry::file : WorkspaceEntry::other;
}

namespace {

// Anything that may change a listed folder's entries, plus content and
// attribute changes of its files (they rescan, and the signature keeps such
// rescans from reaching the sidebar).
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The order a file browser shows: case-insensitive, runs of digits by value,
// locale-aware. Case only breaks ties, so the order never depends on the
// order the file system happens to list entries in.
const icu::Collator* nameCollator() {
    static const icu::Collator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Without a language setting ICU picks the POSIX locale, whose order
        // is byte order (capitals first); use the neutral one instead.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::strstr(locale.getName(), "POSIX") || std::strcmp(locale.getLanguage(), "c") == 0) {
            locale = icu::Locale::getRoot();
        }
        icu::Collator* c = icu::Collator::createInstance(locale, status);
        if (U_FAILURE(status) || !c) {
            delete c;
            return static_cast<icu::Collator*>(nullptr);
        }
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        c->setStrength(icu::Collator::TERTIARY);
        return c;
    }();
    return collator;
}

// Used only when ICU has no collation data: lower-cased bytes with digit runs
// encoded so that numeric value decides (length first, then digits).
std::string fallbackKey(const std::string& name) {
    std::string key;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isdigit(c)) {
            size_t j = i;
            while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
            size_t start = i;
            while (start + 1 < j && name[start] == '0') ++start;
            key.push_back('\x01');
            key.push_back(static_cast<char>(std::min<size_t>(j - start, 255)));
            key.append(name, start, j - start);
            i = j;
        } else {
            key.push_back(static_cast<char>(c < 0x80 ? std::tolower(c) : c));
            ++i;
        }
    }
    return key;
}

std::string sortKey(const std::string& name) {
    const icu::Collator* collator = nameCollator();
    if (!collator) return fallbackKey(name);
    // Bytes that are not UTF-8 become U+FFFD; the raw name breaks the tie.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    std::string key(64, '\0');
    int32_t n = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(n));
        n = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return key;
}

struct EntryInfo {
    std::string name;
    bool isDirectory;
    std::string key;
};

bool entryBefore(const EntryInfo& a, const EntryInfo& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    if (int c = a.key.compare(b.key)) return c < 0;
    return a.name < b.name;
}

} // namespace

struct WorkspaceStore::Scan {
    int budget = 0;
    bool watching = false;
    std::unordered_set<std::string> listed;
};

WorkspaceStore::WorkspaceStore(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

WorkspaceStore::~WorkspaceStore() {
    if (rescanItem_) rescanItem_->cancel();
    if (latencyItem_) latencyItem_->cancel();
}

void WorkspaceStore::open(const std::string& url) {
    stopWatching();
    rootURL_.reset();
    root_.reset();
    lastSignature_.reset();
    rootURL_ = url;
    // Watch before listing, so that nothing changed between the two is missed.
    startWatching(url);
    rescan();
}

void WorkspaceStore::close() {
    stopWatching();
    rootURL_.reset();
    root_.reset();
    lastSignature_.reset();
}

void WorkspaceStore::rescan() {
    if (!rootURL_) return;
    Scan scan;
    scan.watching = eventStream_ != nullptr;
    std::shared_ptr<Node> tree = buildNode(scan, -1, std::string(), *rootURL_, true, 0);
    ++scanCount_;

    if (scan.watching && eventStream_) {
        // Folders that left the tree need no watch any more.
        std::vector<std::pair<std::string, int>> stale;
        for (const auto& [path, wd] : wdByPath_) {
            if (!scan.listed.count(path)) stale.emplace_back(path, wd);
        }
        for (const auto& [path, wd] : stale) {
            eventStream_->removeWatch(wd);
            wdByPath_.erase(path);
            pathByWd_.erase(wd);
        }
    }

    std::string sig = tree ? signature(*tree) : std::string();
    root_ = tree;
    if (lastSignature_ && *lastSignature_ == sig) return;
    lastSignature_ = std::move(sig);
    if (onDidChange) {
        auto callback = onDidChange;
        callback();
    }
}

std::shared_ptr<Node> WorkspaceStore::scanTree(const std::string& url) {
    WorkspaceStore scanner(nullptr);
    Scan scan;
    return scanner.buildNode(scan, -1, std::string(), url, true, 0);
}

std::shared_ptr<Node> WorkspaceStore::buildNode(Scan& scan, int parentFd, const std::string& name,
                                                const std::string& url, bool isFolder, int depth) {
    if (scan.budget >= maxNodes) return nullptr;
    ++scan.budget;
    auto node = std::make_shared<Node>();
    node->url = url;
    node->isDirectory = isFolder;
    // Once the budget is spent no child could be added, so skip the listing.
    if (!isFolder || depth > maxDepth || scan.budget >= maxNodes) return node;

    if (scan.watching) watchFolder(scan, url);

    const int fd = parentFd < 0 ? ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return node;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return node;
    }

    // In a folder we may list but not search, no entry's attributes can be
    // read. Otherwise the type the listing carries is the one a stat would
    // give, and skipping thousands of stats is most of the scan's cost.
    const bool searchable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    std::vector<EntryInfo> entries;
    while (searchable) {
        const dirent* ent = ::readdir(dir);
        if (!ent) break;
        const WorkspaceEntry kind = workspaceEntry(fd, *ent);
        if (kind == WorkspaceEntry::skipped) continue;
        entries.push_back(EntryInfo{ent->d_name, kind == WorkspaceEntry::folder, std::string()});
    }
    for (auto& entry : entries) entry.key = sortKey(entry.name);
    // Names within a folder are unique, so this order is total and a partial
    // sort gives exactly the first entries of the full one.
    if (entries.size() > maxEntriesPerFolder) {
        std::partial_sort(entries.begin(), entries.begin() + maxEntriesPerFolder, entries.end(), entryBefore);
        entries.resize(maxEntriesPerFolder);
    } else {
        std::sort(entries.begin(), entries.end(), entryBefore);
    }

    for (const auto& entry : entries) {
        if (scan.budget >= maxNodes) break;
        if (auto child = buildNode(scan, fd, entry.name, join(url, entry.name), entry.isDirectory, depth + 1)) {
            node->children.push_back(std::move(child));
        }
    }
    ::closedir(dir);
    return node;
}

void WorkspaceStore::watchFolder(Scan& scan, const std::string& path) {
    scan.listed.insert(path);
    if (wdByPath_.count(path) || !eventStream_) return;
    if (watchLimitReached_) return;
    std::weak_ptr<char> alive = alive_;
    const int wd = eventStream_->addWatch(path, kFolderMask, [this, alive](int w, uint32_t mask) {
        if (!alive.expired()) streamEvent(w, mask);
    });
    if (wd == -ENOSPC) {
        // Out of inotify watches: what is watched stays watched, the rest of
        // the tree is refreshed only by explicit rescans.
        watchLimitReached_ = true;
        Log::info("[workspace] inotify watch limit reached; %llu folders watched", wdByPath_.size());
        return;
    }
    if (wd < 0) return;
    // A renamed folder keeps its inode and so its watch: move it to the new path.
    auto old = pathByWd_.find(wd);
    if (old != pathByWd_.end()) {
        wdByPath_.erase(old->second);
        old->second = path;
    } else {
        pathByWd_.emplace(wd, path);
    }
    wdByPath_[path] = wd;
}

void WorkspaceStore::startWatching(const std::string& url) {
    stopWatching();
    eventStream_ = InotifySource::create(queue_);
    if (!eventStream_) return;
    Scan scan;
    watchFolder(scan, url);
    if (wdByPath_.empty()) {
        // No watch on the root: no stream at all.
        eventStream_.reset();
        return;
    }
    // Folders of a tree scanned before the stream started.
    if (root_) {
        std::vector<const Node*> stack{root_.get()};
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (!node->isDirectory) continue;
            watchFolder(scan, node->url);
            for (const auto& child : node->children) stack.push_back(child.get());
        }
    }
}

void WorkspaceStore::stopWatching() {
    eventStream_.reset();
    wdByPath_.clear();
    pathByWd_.clear();
    watchLimitReached_ = false;
    burstStartMs_.reset();
    if (latencyItem_) {
        latencyItem_->cancel();
        latencyItem_.reset();
    }
    if (rescanItem_) {
        rescanItem_->cancel();
        rescanItem_.reset();
    }
}

void WorkspaceStore::streamEvent(int wd, uint32_t mask) {
    if (mask & IN_IGNORED) {
        // The kernel dropped the watch (its folder is gone).
        auto it = pathByWd_.find(wd);
        if (it != pathByWd_.end()) {
            wdByPath_.erase(it->second);
            pathByWd_.erase(it);
        }
    }
    if ((mask & ~static_cast<uint32_t>(IN_IGNORED)) == 0) return;
    const int64_t now = queue_->nowMs();
    if (!burstStartMs_) burstStartMs_ = now;
    // The rescan waits for the quiet after the last event: one still arriving
    // withdraws it, and the delivery that follows schedules it again.
    if (rescanItem_ && rescanItem_->isActive() && now - *burstStartMs_ < maxPostponeMs) {
        rescanItem_->cancel();
        rescanItem_.reset();
    }
    // Events are gathered for the latency period and then delivered together.
    if (latencyItem_ && latencyItem_->isActive()) return;
    std::weak_ptr<char> alive = alive_;
    latencyItem_ = queue_->after(latencyMs, [this, alive] {
        if (alive.expired()) return;
        latencyItem_.reset();
        scheduleRescan();
    });
}

void WorkspaceStore::scheduleRescan() {
    if (rescanItem_) rescanItem_->cancel();
    std::weak_ptr<char> alive = alive_;
    rescanItem_ = queue_->after(rescanDelayMs, [this, alive] {
        if (alive.expired()) return;
        rescanItem_.reset();
        burstStartMs_.reset();
        rescan();
    });
}

std::string WorkspaceStore::signature(const Node& node) {
    std::string out;
    std::vector<std::pair<const Node*, bool>> stack{{&node, true}};
    while (!stack.empty()) {
        auto [n, first] = stack.back();
        stack.pop_back();
        if (!first) out.push_back('\n');
        out += n->url;
        if (n->isDirectory) out.push_back('/');
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.emplace_back(it->get(), false);
    }
    return out;
}

} // namespace kestro
