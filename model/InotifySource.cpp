#include "model/InotifySource.h"

#include "platform/MainQueue.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace kestro {

// Lets posted batches find the source while it lives; only touched on the
// main thread.
struct InotifySource::Shared {
    InotifySource* source;
};

namespace {

using Batch = std::vector<std::pair<int, uint32_t>>;

// Adds one event to the batch, merging it into the entry of its watch.
void merge(Batch& batch, std::unordered_map<int, size_t>& index, int wd, uint32_t mask) {
    auto [it, inserted] = index.emplace(wd, batch.size());
    if (inserted) {
        batch.emplace_back(wd, mask);
    } else {
        batch[it->second].second |= mask;
    }
}

} // namespace

std::unique_ptr<InotifySource> InotifySource::create(std::shared_ptr<MainQueue> queue) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InotifySource>(new InotifySource(std::move(queue), fd, wakeFd));
}

InotifySource::InotifySource(std::shared_ptr<MainQueue> queue, int fd, int wakeFd)
    : queue_(std::move(queue)), fd_(fd), wakeFd_(wakeFd), shared_(std::make_shared<Shared>(Shared{this})) {
    std::weak_ptr<Shared> weak = shared_;
    reader_ = std::thread([fd, wakeFd, queue = queue_, weak] { InotifySource::readLoop(fd, wakeFd, queue, weak); });
}

InotifySource::~InotifySource() {
    shared_.reset();
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    ::close(wakeFd_);
}

int InotifySource::addWatch(const std::string& path, uint32_t mask, Handler handler) {
    if (handlers_.size() >= watchLimit_) return -ENOSPC;
    const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) return -errno;
    handlers_[wd] = std::move(handler);
    return wd;
}

void InotifySource::removeWatch(int wd) {
    if (handlers_.erase(wd) == 0) return;
    // Fails harmlessly when the kernel already dropped the watch.
    ::inotify_rm_watch(fd_, wd);
}

void InotifySource::dispatch(const Batch& batch) {
    for (const auto& [wd, mask] : batch) {
        if (wd < 0) {
            // The kernel queue overflowed: every watch may have missed something.
            std::vector<int> all;
            all.reserve(handlers_.size());
            for (const auto& [w, h] : handlers_) all.push_back(w);
            for (int w : all) {
                auto it = handlers_.find(w);
                if (it == handlers_.end()) continue;
                Handler handler = it->second;
                handler(w, mask);
            }
            continue;
        }
        auto it = handlers_.find(wd);
        if (it == handlers_.end()) continue;  // removed while its events were queued
        // A handler may add or remove watches, so call a copy.
        Handler handler = it->second;
        if (mask & IN_IGNORED) handlers_.erase(it);
        handler(wd, mask);
    }
}

void InotifySource::readLoop(int fd, int wakeFd, std::shared_ptr<MainQueue> queue, std::weak_ptr<Shared> weak) {
    alignas(struct inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents) return;  // the descriptor went bad
            continue;
        }
        // Drain everything queued now into one batch: a burst costs the main
        // thread one wake-up rather than one per event.
        Batch batch;
        std::unordered_map<int, size_t> index;
        for (int reads = 0; reads < 16; ++reads) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                merge(batch, index, (event->mask & IN_Q_OVERFLOW) ? -1 : event->wd, event->mask);
                offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        if (batch.empty()) continue;
        queue->post([weak, batch = std::move(batch)] {
            if (auto shared = weak.lock()) shared->source->dispatch(batch);
        });
    }
}

} // namespace kestro
