#include "platform/gtk/GLibMainQueue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace {

// Iterates the default main context until done() or a generous real-time bound.
template <typename Done>
bool spinUntil(Done done, int64_t boundMs = 5000) {
    const int64_t deadline = g_get_monotonic_time() + boundMs * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!done()) g_usleep(200);
    }
    return true;
}

TEST(GLibMainQueueTest, PostDefersAndKeepsOrderAcrossThreads) {
    GLibMainQueue queue;
    std::vector<int> order;
    queue.post([&] { order.push_back(0); });
    EXPECT_TRUE(order.empty()) << "post must never run synchronously";
    std::thread worker([&] {
        for (int i = 1; i < 50; ++i) queue.post([&order, i] { order.push_back(i); });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(GLibMainQueueTest, TimersFireInDueOrderAndCancelledOnesNever) {
    GLibMainQueue queue;
    std::vector<std::string> fired;
    queue.after(30, [&] { fired.push_back("late"); });
    queue.after(5, [&] { fired.push_back("early"); });
    auto cancelled = queue.after(10, [&] { fired.push_back("cancelled"); });
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isActive());
    ASSERT_TRUE(spinUntil([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "late"}));
    // A cancel after firing is harmless.
    auto once = queue.after(0, [&] { fired.push_back("zero"); });
    ASSERT_TRUE(spinUntil([&] { return fired.size() == 3; }));
    EXPECT_FALSE(once->isActive());
    once->cancel();
}

TEST(GLibMainQueueTest, ClockIsMonotonicMilliseconds) {
    GLibMainQueue queue;
    int64_t a = queue.nowMs();
    g_usleep(2000);
    EXPECT_GE(queue.nowMs() - a, 2);
}

} // namespace
} // namespace kestro
