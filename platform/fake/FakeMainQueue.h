#pragma once

#include "platform/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace kestro {

// A main queue on a virtual clock. Nothing runs until the test drives it:
// runPending() runs posted work, advance(ms) moves the clock and fires every
// timer that falls due, in due order (ties in scheduling order).
class FakeMainQueue final : public MainQueue, public std::enable_shared_from_this<FakeMainQueue> {
public:
    void post(std::function<void()> fn) override;
    std::shared_ptr<Timer> after(int64_t delayMs, std::function<void()> fn) override;
    int64_t nowMs() const override;

    // Runs posted work (including work posted while running) until none is left.
    // Returns how many callbacks ran.
    size_t runPending();
    // Moves the clock forward, firing due timers and running posted work as it goes.
    void advance(int64_t ms);
    // Blocks until at least one item was posted or timeoutMs of real time passed;
    // for tests that wait on another thread's post.
    bool waitForPost(int64_t realTimeoutMs);

    size_t pendingTimerCount() const;
    size_t pendingPostCount() const;

private:
    struct Entry {
        std::function<void()> fn;
        std::shared_ptr<struct FakeTimerState> state;
    };

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> posts_;
    std::multimap<std::pair<int64_t, uint64_t>, Entry> timers_;
    uint64_t sequence_ = 0;
    int64_t now_ = 0;
};

} // namespace kestro
