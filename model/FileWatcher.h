#pragma once

#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

class MainQueue;
class Timer;
class InotifySource;

enum class ChangeKind { modified, deleted };

// Watches the file of the active document and reports changes made by other
// programs: edits in place, saves that rename a new file over it, deletion and
// the file's return. The program's own saves stay quiet. Everything runs on
// the main queue; bursts of events collapse into one check 250 ms after the
// last of them.
class FileWatcher {
public:
    explicit FileWatcher(std::shared_ptr<MainQueue> queue);
    ~FileWatcher();

    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    std::function<void(const std::string& url, ChangeKind kind)> onChange;

    void watch(const std::string& url);
    void stop();
    // After Save As: watch the new location.
    void retarget(const std::optional<std::string>& from, const std::string& to);
    // Just before the program writes or trashes the watched file.
    void markSelfWrite();
    // Just after the program's own write attempt, whether it worked or not.
    void confirmSelfWrite();
    // After the program's own atomic write of url: follow the new inode.
    void rebuildIfWatching(const std::string& url);

    // The program's own write of the watched file: marked while the guard
    // lives, confirmed when it ends (or end() is called), however it went.
    class OwnWrite {
    public:
        OwnWrite() = default;
        explicit OwnWrite(FileWatcher& watcher) : watcher_(&watcher) { watcher.markSelfWrite(); }
        OwnWrite(OwnWrite&& other) noexcept : watcher_(other.watcher_) { other.watcher_ = nullptr; }
        OwnWrite& operator=(OwnWrite&& other) noexcept {
            if (this != &other) {
                end();
                watcher_ = other.watcher_;
                other.watcher_ = nullptr;
            }
            return *this;
        }
        OwnWrite(const OwnWrite&) = delete;
        OwnWrite& operator=(const OwnWrite&) = delete;
        ~OwnWrite() { end(); }

        void end() {
            if (auto* watcher = watcher_) {
                watcher_ = nullptr;
                watcher->confirmSelfWrite();
            }
        }
        // The write of url worked: the mark ends and the watcher follows the
        // file's new inode.
        void endWritten(const std::string& url) {
            if (auto* watcher = watcher_) {
                end();
                watcher->rebuildIfWatching(url);
            }
        }
        // Whether the write is of the watched file.
        explicit operator bool() const { return watcher_ != nullptr; }

    private:
        FileWatcher* watcher_ = nullptr;
    };

    static constexpr int64_t debounceMs = 250;
    static constexpr int64_t selfWriteWindowMs = 1500;

    const std::optional<std::string>& watchedURL() const { return watchedURL_; }
    bool isWatchingFile() const { return source_.has_value(); }
    bool isWaitingForFile() const { return dirSource_.has_value(); }
    // The inotify instance behind the subscriptions, created on first use.
    InotifySource* eventSource() const { return events_.get(); }

private:
    struct FileStamp {
        timespec mtime;
        uint64_t dev;
        uint64_t ino;
    };
    struct Subscription {
        int wd;
        uint64_t dev;
        uint64_t ino;
    };

    static std::optional<FileStamp> stampOf(const std::string& path);
    static bool sameTime(const timespec& a, const timespec& b);

    InotifySource* events();
    void openFileSubscription(const std::string& url);
    void openFolderSubscription(const std::string& url);
    void cancelSource();
    void cancelDirSource();
    void scheduleCheck(const std::string& url, bool inodeEvent);
    void checkOnce(const std::string& url, bool inodeEvent);
    void folderChanged(const std::string& url);
    bool isSelfWrite(const std::optional<timespec>& mtime) const;
    void report(const std::string& url, ChangeKind kind);

    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<InotifySource> events_;
    std::optional<std::string> watchedURL_;
    std::optional<Subscription> source_;
    std::optional<int> dirSource_;
    std::shared_ptr<Timer> debounceItem_;
    // Monotonic main-queue time of the last own write; absent until the first.
    std::optional<int64_t> selfWriteAt_;
    std::optional<timespec> selfWriteMtime_;
    std::optional<timespec> lastMtime_;
    // The file came back after a reported deletion (or an initial absence)
    // and its return is still to be reported.
    bool returnPending_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kestro
