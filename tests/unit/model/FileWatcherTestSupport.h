#pragma once

// Helpers for tests that drive the real inotify source on the fake main queue.

#include "model/InotifySource.h"
#include "platform/fake/FakeMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::testing {

// Runs posted work until pred holds, waiting on the reader thread for at most
// timeoutMs of real time.
inline bool pumpUntil(FakeMainQueue& queue, const std::function<bool()>& pred, int64_t timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        queue.runPending();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        queue.waitForPost(50);
    }
}

inline void touchNow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

// Returns once every inotify event caused so far on this source has been
// delivered to the main queue and handled: events of one inotify instance
// arrive in order, so the marker's own event comes last.
inline void settle(FakeMainQueue& queue, InotifySource* source, const std::string& marker) {
    queue.runPending();
    if (!source) return;
    touchNow(marker);
    bool seen = false;
    const int wd = source->addWatch(marker, IN_ATTRIB, [&](int, uint32_t) { seen = true; });
    ASSERT_GE(wd, 0);
    touchNow(marker);
    ASSERT_TRUE(pumpUntil(queue, [&] { return seen; }));
    source->removeWatch(wd);
}

// Sets the modification time to a fixed point, so that consecutive writes are
// told apart whatever the file system's timestamp granularity.
inline void setMtime(const std::string& path, time_t seconds, long nanos = 0) {
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void writeFile(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kestro::testing
