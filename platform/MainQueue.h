#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kestro {

// A one-shot timer handed out by MainQueue::after. Cancelling is idempotent and
// guarantees the callback will not run afterwards.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The main thread's run queue. Everything except the terminal readers runs here.
class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs fn on the main thread, in posting order. Safe to call from any thread.
    virtual void post(std::function<void()> fn) = 0;

    // Runs fn on the main thread once, delayMs milliseconds from now.
    virtual std::shared_ptr<Timer> after(int64_t delayMs, std::function<void()> fn) = 0;

    // Monotonic milliseconds; only differences are meaningful.
    virtual int64_t nowMs() const = 0;
};

} // namespace kestro
