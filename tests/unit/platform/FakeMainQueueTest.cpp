#include "platform/fake/FakeMainQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace {

TEST(FakeMainQueueTest, TimersFireInDueOrderWithTiesInSchedulingOrder) {
    auto queue = std::make_shared<FakeMainQueue>();
    std::vector<std::string> order;
    queue->after(300, [&] { order.push_back("c300"); });
    queue->after(100, [&] { order.push_back("a100"); });
    queue->after(100, [&] { order.push_back("b100"); });
    queue->advance(99);
    EXPECT_TRUE(order.empty());
    queue->advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"a100", "b100"}));
    queue->advance(1000);
    EXPECT_EQ(order, (std::vector<std::string>{"a100", "b100", "c300"}));
    EXPECT_EQ(queue->nowMs(), 1100);
}

TEST(FakeMainQueueTest, ClockReadsTheDueTimeInsideACallbackAndNestedTimersFireInTheSameAdvance) {
    auto queue = std::make_shared<FakeMainQueue>();
    std::vector<int64_t> seen;
    queue->after(250, [&] {
        seen.push_back(queue->nowMs());
        queue->after(250, [&] { seen.push_back(queue->nowMs()); });
    });
    queue->advance(600);
    EXPECT_EQ(seen, (std::vector<int64_t>{250, 500}));
}

TEST(FakeMainQueueTest, CancelledTimerNeverFiresAndDroppedHandleStillFires) {
    auto queue = std::make_shared<FakeMainQueue>();
    int cancelled = 0, dropped = 0;
    auto timer = queue->after(10, [&] { ++cancelled; });
    queue->after(10, [&] { ++dropped; });  // handle discarded
    EXPECT_TRUE(timer->isActive());
    timer->cancel();
    timer->cancel();
    EXPECT_FALSE(timer->isActive());
    timer.reset();
    queue->advance(20);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(queue->pendingTimerCount(), 0u);
}

TEST(FakeMainQueueTest, TimerCancelledByAnEarlierTimerInTheSameAdvanceDoesNotFire) {
    auto queue = std::make_shared<FakeMainQueue>();
    int fired = 0;
    std::shared_ptr<Timer> later = queue->after(20, [&] { ++fired; });
    queue->after(10, [&] { later->cancel(); });
    queue->advance(30);
    EXPECT_EQ(fired, 0);
}

TEST(FakeMainQueueTest, PostsRunInOrderIncludingThoseFromOtherThreads) {
    auto queue = std::make_shared<FakeMainQueue>();
    std::vector<int> order;
    queue->post([&] { order.push_back(1); });
    std::thread worker([&] {
        for (int i = 2; i <= 100; ++i) queue->post([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(queue->runPending(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i + 1);
}

TEST(FakeMainQueueTest, PostedWorkRunsBeforeTimersOfTheSameAdvance) {
    auto queue = std::make_shared<FakeMainQueue>();
    std::vector<std::string> order;
    queue->after(0, [&] { order.push_back("timer"); });
    queue->post([&] { order.push_back("post"); });
    queue->advance(0);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "timer"}));
}

} // namespace
} // namespace kestro
