#include "model/FileWatcher.h"

#include "model/FilePath.h"
#include "model/InotifySource.h"
#include "platform/MainQueue.h"

#include <sys/inotify.h>
#include <sys/stat.h>

namespace kestro {

namespace {

// Events on the file itself: content written, attributes or link count
// changed, moved away or deleted.
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// Events on its folder while the file is missing: an entry appeared or left.
constexpr uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR;

} // namespace

FileWatcher::FileWatcher(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

FileWatcher::~FileWatcher() {
    if (debounceItem_) debounceItem_->cancel();
}

std::optional<FileWatcher::FileStamp> FileWatcher::stampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_mtim, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool FileWatcher::sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

InotifySource* FileWatcher::events() {
    if (!events_) events_ = InotifySource::create(queue_);
    return events_.get();
}

void FileWatcher::watch(const std::string& url) {
    stop();
    watchedURL_ = url;
    if (auto stamp = stampOf(url)) {
        lastMtime_ = stamp->mtime;
        openFileSubscription(url);
    } else {
        openFolderSubscription(url);
    }
}

void FileWatcher::stop() {
    if (debounceItem_) {
        debounceItem_->cancel();
        debounceItem_.reset();
    }
    cancelSource();
    cancelDirSource();
    watchedURL_.reset();
    lastMtime_.reset();
    selfWriteMtime_.reset();
    returnPending_ = false;
}

void FileWatcher::retarget(const std::optional<std::string>&, const std::string& to) { watch(to); }

void FileWatcher::markSelfWrite() {
    selfWriteAt_ = queue_->nowMs();
    selfWriteMtime_.reset();
}

void FileWatcher::confirmSelfWrite() {
    if (!watchedURL_) return;
    if (auto stamp = stampOf(*watchedURL_)) {
        selfWriteMtime_ = stamp->mtime;
        lastMtime_ = stamp->mtime;
    }
}

void FileWatcher::rebuildIfWatching(const std::string& url) {
    if (!watchedURL_ || FilePath::standardized(*watchedURL_) != FilePath::standardized(url)) return;
    cancelSource();
    openFileSubscription(url);
}

void FileWatcher::cancelSource() {
    if (!source_) return;
    if (events_) events_->removeWatch(source_->wd);
    source_.reset();
}

void FileWatcher::cancelDirSource() {
    if (!dirSource_) return;
    if (events_) events_->removeWatch(*dirSource_);
    dirSource_.reset();
}

void FileWatcher::openFileSubscription(const std::string& url) {
    // A watch on the same inode would share its descriptor with the old one.
    cancelSource();
    InotifySource* source = events();
    if (!source) return;
    std::weak_ptr<char> alive = alive_;
    const int wd = source->addWatch(url, kFileMask, [this, alive](int, uint32_t mask) {
        if (alive.expired() || !watchedURL_) return;
        // Overflow means unknown events: treat it like a replaced file, so the
        // watch is renewed if the file changed.
        const bool inodeEvent = (mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_Q_OVERFLOW)) != 0;
        scheduleCheck(*watchedURL_, inodeEvent);
    });
    if (wd < 0) {
        openFolderSubscription(url);
        return;
    }
    auto stamp = stampOf(url);
    source_ = Subscription{wd, stamp ? stamp->dev : 0, stamp ? stamp->ino : 0};
}

void FileWatcher::openFolderSubscription(const std::string& url) {
    if (dirSource_) return;
    InotifySource* source = events();
    if (!source) return;
    std::weak_ptr<char> alive = alive_;
    const int wd = source->addWatch(FilePath::parent(FilePath::standardized(url)), kFolderMask, [this, alive](int, uint32_t) {
        if (alive.expired() || !watchedURL_) return;
        folderChanged(*watchedURL_);
    });
    // Nothing to wait on: the file is not watched until the next watch().
    if (wd < 0) return;
    dirSource_ = wd;
}

void FileWatcher::folderChanged(const std::string& url) {
    if (!stampOf(url)) return;  // still missing
    // Subscribe to the file at once so that writes still in progress are seen,
    // and report its return once those settle.
    cancelDirSource();
    openFileSubscription(url);
    returnPending_ = true;
    scheduleCheck(url, false);
}

void FileWatcher::scheduleCheck(const std::string& url, bool inodeEvent) {
    if (debounceItem_) debounceItem_->cancel();
    std::weak_ptr<char> alive = alive_;
    debounceItem_ = queue_->after(debounceMs, [this, alive, url, inodeEvent] {
        if (alive.expired()) return;
        debounceItem_.reset();
        checkOnce(url, inodeEvent);
    });
}

void FileWatcher::checkOnce(const std::string& url, bool inodeEvent) {
    if (!watchedURL_) return;
    const auto stamp = stampOf(url);

    if (!stamp) {
        if (dirSource_) return;
        if (returnPending_) {
            // It came back and left again before we said so: the owner still
            // believes it gone.
            returnPending_ = false;
        } else if (!isSelfWrite(std::nullopt)) {
            report(url, ChangeKind::deleted);
            if (!watchedURL_ || *watchedURL_ != url) return;
        }
        openFolderSubscription(url);
        return;
    }

    // The file at the path is no longer the one we subscribed to (replaced by
    // a rename or re-created): follow it, whatever the event flags said.
    const bool replaced = !source_ || source_->dev != stamp->dev || source_->ino != stamp->ino;

    if (returnPending_) {
        returnPending_ = false;
        lastMtime_ = stamp->mtime;
        if (replaced) openFileSubscription(url);
        // Only a confirmed own write may silence a return: an own trash
        // followed by another program re-creating the file must be reported.
        if (selfWriteMtime_ && sameTime(*selfWriteMtime_, stamp->mtime)) return;
        report(url, ChangeKind::modified);
        return;
    }

    if (lastMtime_ && sameTime(*lastMtime_, stamp->mtime)) {
        if (replaced) openFileSubscription(url);
        return;
    }
    lastMtime_ = stamp->mtime;
    if (isSelfWrite(stamp->mtime)) {
        if (replaced) openFileSubscription(url);
        return;
    }
    if (inodeEvent || replaced) openFileSubscription(url);
    report(url, ChangeKind::modified);
}

bool FileWatcher::isSelfWrite(const std::optional<timespec>& mtime) const {
    if (!selfWriteMtime_) return selfWriteAt_ && queue_->nowMs() - *selfWriteAt_ < selfWriteWindowMs;
    return mtime && sameTime(*mtime, *selfWriteMtime_);
}

void FileWatcher::report(const std::string& url, ChangeKind kind) {
    if (!onChange) return;
    auto callback = onChange;  // the callback may replace itself
    callback(url, kind);
}

} // namespace kestro
