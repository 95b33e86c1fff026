/*
 * Runs callbacks by hand against a virtual clock, so time moves when a test says so. Posted work
 * waits in a deque and timers in a map sorted by due time; runPending() drains the first, and
 * advance() walks the second, draining posts before the first timer and after each one. One mutex
 * guards both containers and the clock and is released around every callback, so a callback can
 * itself post, schedule or read the time.
 */
#include "platform/fake/FakeMainQueue.h"

#include <chrono>

namespace kestro {

struct FakeTimerState {
    bool active = true;
};

namespace {

class FakeTimer final : public Timer {
public:
    explicit FakeTimer(std::shared_ptr<FakeTimerState> state) : state_(std::move(state)) {}
    void cancel() override { state_->active = false; }
    bool isActive() const override { return state_->active; }

private:
    std::shared_ptr<FakeTimerState> state_;
};

} // namespace

void FakeMainQueue::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.push_back(std::move(fn));
    }
    posted_.notify_all();
}

std::shared_ptr<Timer> FakeMainQueue::after(int64_t delayMs, std::function<void()> fn) {
    auto state = std::make_shared<FakeTimerState>();
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t due = now_ + (delayMs < 0 ? 0 : delayMs);
    // The sequence number breaks ties: the first two timers, both set for 50 ms at time 100, get
    // the keys (150, 0) and (150, 1) and fire in that order.
    timers_.emplace(std::make_pair(due, sequence_++), Entry{std::move(fn), state});
    return std::make_shared<FakeTimer>(state);
}

int64_t FakeMainQueue::nowMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

size_t FakeMainQueue::runPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (posts_.empty()) break;
            fn = std::move(posts_.front());
            posts_.pop_front();
        }
        fn();
        ++ran;
    }
    return ran;
}

void FakeMainQueue::advance(int64_t ms) {
    runPending();
    int64_t target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target = now_ + (ms < 0 ? 0 : ms);
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.begin();
            if (it == timers_.end() || it->first.first > target) break;
            // The clock stops at each due time before the callback runs: during advance(100) from
            // 0, a timer due at 30 can schedule another 20 ms later, and that one still fires, at
            // 50.
            now_ = it->first.first;
            entry = std::move(it->second);
            timers_.erase(it);
        }
        // Dropping the handle is not cancelling: only cancel() stops a timer.
        bool fire = entry.state->active;
        entry.state->active = false;
        if (fire) entry.fn();
        runPending();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = target;
}

bool FakeMainQueue::waitForPost(int64_t realTimeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return !posts_.empty(); });
}

size_t FakeMainQueue::pendingTimerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [key, entry] : timers_) {
        // A cancelled entry stays in the map until its time comes, so it has to be skipped here.
        if (entry.state->active) ++n;
    }
    return n;
}

size_t FakeMainQueue::pendingPostCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_.size();
}

} // namespace kestro
