#pragma once

#include "platform/MainQueue.h"

namespace kestro {

// The main queue on the default GLib main context.
class GLibMainQueue final : public MainQueue {
public:
    void post(std::function<void()> fn) override;
    std::shared_ptr<Timer> after(int64_t delayMs, std::function<void()> fn) override;
    int64_t nowMs() const override;
};

} // namespace kestro
