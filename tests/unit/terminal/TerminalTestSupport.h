/*
 * Gives terminal tests a thread-safe record of session output and exits, bounded waits, and small
 * file helpers. Threads add to the recorder under one mutex and wake the waiters, which test their
 * condition again under the same mutex. A wait that runs out returns false instead of failing the
 * test, so callers must check the result.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kestro::testing {

// Collects what sessions report from their reader threads.
class SessionRecorder {
public:
    void data(const std::string& id, std::string_view bytes) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            output_[id].append(bytes);
        }
        changed_.notify_all();
    }
    void exit(const std::string& id, int code) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            exits_.emplace_back(id, code);
        }
        changed_.notify_all();
    }
    std::string output(const std::string& id) {
        std::lock_guard<std::mutex> guard(lock_);
        return output_[id];
    }
    size_t outputSize(const std::string& id) {
        std::lock_guard<std::mutex> guard(lock_);
        return output_[id].size();
    }
    std::vector<std::pair<std::string, int>> exits() {
        std::lock_guard<std::mutex> guard(lock_);
        return exits_;
    }
    // Waits (bounded, generous) until the session's output contains text.
    bool waitForOutput(const std::string& id, const std::string& text, int boundMs = 15000) {
        std::unique_lock<std::mutex> guard(lock_);
        // The condition is tested before the first sleep, so text that arrived earlier counts. The
        // search covers the joined output, so text split over two calls is found as well.
        return changed_.wait_for(guard, std::chrono::milliseconds(boundMs),
                                 [&] { return output_[id].find(text) != std::string::npos; });
    }
    bool waitForExit(const std::string& id, int boundMs = 15000) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(boundMs), [&] {
            for (auto& e : exits_) {
                if (e.first == id) return true;
            }
            return false;
        });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::string> output_;
    std::vector<std::pair<std::string, int>> exits_;
};

inline bool waitUntil(const std::function<bool()>& done, int boundMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // The temporary stream is closed at the end of this statement, before the mode is set. chmod
    // makes the mode exact whatever the umask.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kestro::testing
