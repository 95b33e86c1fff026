#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kestro {

class MainQueue;

// One inotify instance whose events are read on a small reader thread and
// handed to the main queue. Watches are added and removed on the main thread;
// handlers run there too. Each batch read from the kernel is delivered as one
// call per watch with the union of the event bits seen for it, the way a
// per-descriptor subscription reports "what happened since last time".
class InotifySource {
public:
    // wd is the watch the events belong to; mask is the union of IN_* bits of
    // the batch. IN_Q_OVERFLOW is delivered to every watch: events were lost.
    using Handler = std::function<void(int wd, uint32_t mask)>;

    // Returns nullptr when the system refuses another inotify instance.
    static std::unique_ptr<InotifySource> create(std::shared_ptr<MainQueue> queue);
    ~InotifySource();

    InotifySource(const InotifySource&) = delete;
    InotifySource& operator=(const InotifySource&) = delete;

    // Returns the watch descriptor, or -errno. Adding a path whose inode is
    // already watched here returns the same descriptor and replaces its mask
    // and handler, as inotify itself does.
    int addWatch(const std::string& path, uint32_t mask, Handler handler);
    // Stops the watch; events of it that are still queued are dropped.
    void removeWatch(int wd);
    size_t watchCount() const { return handlers_.size(); }

    // Makes addWatch fail with ENOSPC beyond this many watches, as the
    // system-wide limit would; lets tests exercise the degraded mode.
    void setWatchLimit(size_t limit) { watchLimit_ = limit; }

private:
    struct Shared;
    InotifySource(std::shared_ptr<MainQueue> queue, int fd, int wakeFd);
    void dispatch(const std::vector<std::pair<int, uint32_t>>& batch);
    static void readLoop(int fd, int wakeFd, std::shared_ptr<MainQueue> queue, std::weak_ptr<Shared> weak);

    std::shared_ptr<MainQueue> queue_;
    int fd_;
    int wakeFd_;
    std::shared_ptr<Shared> shared_;
    std::unordered_map<int, Handler> handlers_;
    size_t watchLimit_ = SIZE_MAX;
    std::thread reader_;
};

} // namespace kestro
