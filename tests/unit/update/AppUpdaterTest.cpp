/*
 * Checks the start, manual check, logging and retry behaviour of AppUpdater without a network or
 * real waiting. The fixture gives the updater a fake service through a factory, then plays the
 * service's part by calling the delegate that the updater registered on it. Work the updater
 * defers sits in a fake queue until a test calls runPending or advance, so each delay can be
 * tested to the millisecond. Log lines are captured by a sink and compared word for word, so
 * rewording a message in the updater breaks these tests.
 */
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"

#include <nlohmann/json.hpp>
#include "update/AppUpdater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro {
namespace {

using testing::ElementsAre;

class FakeUpdateService final : public UpdateService {
public:
    void setDelegate(std::weak_ptr<UpdateServiceDelegate> d) override { delegate = std::move(d); }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void setUpdateCheckInterval(double seconds) override { interval = seconds; }
    std::optional<UpdateError> start() override {
        // A configured startError leaves started false, so canCheckForUpdates keeps refusing
        // afterwards, as after a real failed start.
        started = !startError;
        return startError;
    }
    bool canCheckForUpdates() const override { return started && !busy; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    // Gives null once the updater is gone, because the fake holds its delegate weakly and never
    // keeps the updater alive.
    std::shared_ptr<UpdateServiceDelegate> reporter() { return delegate.lock(); }

    std::weak_ptr<UpdateServiceDelegate> delegate;
    bool automatic = false;
    double interval = 0;
    bool started = false;
    bool busy = false;
    std::optional<UpdateError> startError;
    int userChecks = 0;
    int backgroundChecks = 0;
};

UpdateError networkError() { return UpdateError{"g-resolver-error-quark", 0, "无法解析主机名", {}, nullptr}; }

class AppUpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        Log::setSink([this](const std::string& line) { lines.push_back(line); });
        // The factory hands out the fixture's own fake, so a test can set startError or busy on it
        // and read its counters later.
        updater = AppUpdater::create(queue, [this] { return service; });
    }
    // The sink captures this, so it has to be removed before the fixture is destroyed.
    void TearDown() override { Log::setSink(nullptr); }

    // Drops the start message so that a test's expected list begins with what it does itself.
    void startClean() {
        updater->start();
        lines.clear();
    }
    // Reports a failure and then drains the queue, because the updater changes its retry state
    // there and not inside the delegate call. The updater must still be alive, as reporter() is
    // dereferenced unchecked.
    void fail() {
        service->reporter()->didAbortWithError(networkError());
        queue->runPending();
    }
    void succeed() {
        service->reporter()->didNotFindUpdate();
        queue->runPending();
    }

    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakeUpdateService> service = std::make_shared<FakeUpdateService>();
    std::shared_ptr<AppUpdater> updater;
    std::vector<std::string> lines;
};

TEST_F(AppUpdaterTest, StartTurnsOnHourlyChecksAndLogs) {
    updater->start();
    EXPECT_TRUE(service->automatic);
    EXPECT_EQ(service->interval, 3600);
    EXPECT_EQ(service->reporter(), updater);
    EXPECT_THAT(lines, ElementsAre("[Kestro][Updater] 更新器已启动（间隔 1h，自动检查开启）"));
}

TEST_F(AppUpdaterTest, FailedStartIsLoggedAndManualChecksAreRefused) {
    service->startError = UpdateError{"KestroUpdateError", 1, "更新源地址无效或不安全", "x", nullptr};
    updater->start();
    updater->checkForUpdates();
    EXPECT_EQ(service->userChecks, 0);
    EXPECT_THAT(lines, ElementsAre("[Kestro][Updater] 更新器启动失败：更新源地址无效或不安全",
                                   "[Kestro][Updater] 忽略手动检查：更新器未就绪或正忙"));
}

TEST_F(AppUpdaterTest, AnEmptyFeedAddressTurnsChecksOffEntirely) {
    const char* env = std::getenv("KESTRO_UPDATE_FEED_URL");
    // Copied into a string because the pointer from getenv may not survive the unsetenv that
    // follows.
    const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
    ::unsetenv("KESTRO_UPDATE_FEED_URL");
    auto defaults = std::make_shared<MemoryDefaultsStore>();
    defaults->set("kestro.updateFeedURL", "");
    PlatformServices services;
    services.mainQueue = queue;
    services.defaults = defaults;
    installPlatform(services);

    auto off = AppUpdater::create();
    EXPECT_FALSE(off->isEnabled());
    off->start();
    off->checkForUpdates();
    // Three hours of fake time cover three hourly intervals, yet no further log line may appear.
    queue->advance(3 * 3600 * 1000);
    // Nothing was ever created that could reach the network.
    EXPECT_THAT(lines, ElementsAre("[Kestro][Updater] 更新检查已关闭（未配置更新源）",
                                   "[Kestro][Updater] 忽略手动检查：更新器未就绪或正忙"));
    // The fixture's updater got its service from an explicit factory, so the platform settings
    // installed here do not switch it off.
    EXPECT_TRUE(updater->isEnabled());

    // The checks above are EXPECTs, which do not end the test, so this restoring code runs even
    // when one of them fails.
    installPlatform({});
    if (saved) ::setenv("KESTRO_UPDATE_FEED_URL", saved->c_str(), 1);
}

TEST_F(AppUpdaterTest, ManualCheckOnlyWhenReady) {
    // This refusal is logged too, but startClean wipes it, which is why only two lines are
    // expected below.
    updater->checkForUpdates();   // not started
    startClean();
    updater->checkForUpdates();
    service->busy = true;
    updater->checkForUpdates();
    EXPECT_EQ(service->userChecks, 1);
    EXPECT_THAT(lines, ElementsAre("[Kestro][Updater] 手动检查更新", "[Kestro][Updater] 忽略手动检查：更新器未就绪或正忙"));
}

TEST_F(AppUpdaterTest, ReportsAreLogged) {
    startClean();
    service->reporter()->didFindValidUpdate(UpdateItem{"1.4.0", "140", "", "https://example.org"});
    service->reporter()->didNotFindUpdate();
    // The fraction is cut off, not rounded: 3599.9 is logged as 3599.
    service->reporter()->willScheduleUpdateCheck(3599.9);
    // The queue is not run in this test, so the messages have to be written during the delegate
    // call itself.
    service->reporter()->didAbortWithError(networkError());
    EXPECT_THAT(lines, ElementsAre("[Kestro][Updater] 发现更新 1.4.0（build 140）", "[Kestro][Updater] 检查完成：已是最新版本",
                                   "[Kestro][Updater] 检查已排期，将在 3599 秒后执行",
                                   "[Kestro][Updater] 检查失败：g-resolver-error-quark#0 无法解析主机名"));
}

TEST_F(AppUpdaterTest, RetriesAfter30Then180ThenGivesUpAndSuccessResets) {
    startClean();
    fail();
    // The index counts the retries used in the current streak, and it goes up when the retry is
    // scheduled, not when it runs.
    EXPECT_EQ(updater->retryIndex(), 1);
    // One millisecond short of 30 seconds; the next advance(1) lands exactly on the delay.
    queue->advance(29999);
    EXPECT_EQ(service->backgroundChecks, 0);
    queue->advance(1);
    EXPECT_EQ(service->backgroundChecks, 1);

    fail();
    queue->advance(179999);
    EXPECT_EQ(service->backgroundChecks, 1);
    queue->advance(1);
    EXPECT_EQ(service->backgroundChecks, 2);

    // Third failure in a row: both delays are used, so no timer is set and the index stays at 2.
    fail();
    EXPECT_EQ(queue->pendingTimerCount(), 0u);
    EXPECT_EQ(updater->retryIndex(), 2);

    const std::string tag = "[Kestro][Updater] ";
    const std::string failure = tag + "检查失败：g-resolver-error-quark#0 无法解析主机名";
    EXPECT_THAT(lines, ElementsAre(failure, tag + "将在 30 秒后补查", tag + "执行补查", failure, tag + "将在 180 秒后补查",
                                   tag + "执行补查", failure, tag + "补查次数已用尽，等待下一个检查周期"));

    // The next regular check succeeds: a new streak gets both retries again.
    service->reporter()->didFindValidUpdate(UpdateItem{"2.0", "200", "", "https://example.org"});
    queue->runPending();
    EXPECT_EQ(updater->retryIndex(), 0);
    lines.clear();
    fail();
    EXPECT_EQ(lines.back(), tag + "将在 30 秒后补查");
}

TEST_F(AppUpdaterTest, SuccessfulRetryRestoresTheFirstDelay) {
    startClean();
    fail();
    queue->advance(30000);
    succeed();
    EXPECT_EQ(updater->retryIndex(), 0);
    lines.clear();
    fail();
    EXPECT_EQ(lines.back(), "[Kestro][Updater] 将在 30 秒后补查");
}

TEST_F(AppUpdaterTest, RetryWhileBusyIsSkippedAndNotRescheduled) {
    startClean();
    fail();
    // Set after the retry was scheduled, so the updater has to look at the state when the timer
    // fires.
    service->busy = true;
    queue->advance(30000);
    EXPECT_EQ(service->backgroundChecks, 0);
    EXPECT_EQ(lines.back(), "[Kestro][Updater] 补查跳过：更新器正忙");
    EXPECT_EQ(queue->pendingTimerCount(), 0u);
    // The skipped retry still counts as used.
    EXPECT_EQ(updater->retryIndex(), 1);
}

TEST_F(AppUpdaterTest, PendingRetryDoesNothingOnceUpdaterIsGone) {
    startClean();
    fail();
    // Releases the fixture's strong reference while the 30 second timer is still queued. If the
    // timer kept the updater alive, the background check below would still happen.
    updater.reset();
    queue->advance(30000);
    EXPECT_EQ(service->backgroundChecks, 0);
}

TEST_F(AppUpdaterTest, RetryIndexChangesOnlyOnTheMainQueue) {
    startClean();
    // Calls the delegate directly instead of fail(), which would drain the queue and hide the
    // moment in between.
    service->reporter()->didAbortWithError(networkError());
    EXPECT_EQ(updater->retryIndex(), 0);
    queue->runPending();
    EXPECT_EQ(updater->retryIndex(), 1);
}

TEST(AppUpdaterDescribe, NestedErrorsStopAtFourAndReasonIsOptional) {
    std::shared_ptr<const UpdateError> chain;
    // Builds from the inside out: error 5 comes first and each later one wraps it, ending with
    // error 1 outermost. Only error 2 has a reason, and error 5 is the one cut off by the limit of
    // four.
    for (int i = 5; i >= 1; --i) {
        chain = std::make_shared<UpdateError>(
            UpdateError{"D" + std::to_string(i), i, "e" + std::to_string(i), i == 2 ? "why" : "", chain});
    }
    EXPECT_EQ(AppUpdater::describe(*chain), "D1#1 e1 ← D2#2 e2 / why ← D3#3 e3 ← D4#4 e4");
    EXPECT_EQ(AppUpdater::describe(UpdateError{"X", -7, "bad", "", nullptr}), "X#-7 bad");
}

} // namespace
} // namespace kestro
