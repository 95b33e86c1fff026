/*
 * Runs the libsoup based update service against a local HTTP server, with dialogs, desktop, stored
 * defaults and both clocks faked. A test starts a service for one path, triggers a check, and
 * pumps the real GLib main context together with the fake queue until the recorder delegate has
 * seen a result. Network traffic therefore happens in real time, while timeouts and check
 * intervals move only when a test advances the queue. Results are then read from the recorder, the
 * dialogs and the server's hit counts.
 */
#include "TestHttpServer.h"

#include "platform/Log.h"
#include "platform/fake/FakeMainQueue.h"
#include "platform/fake/FakeServices.h"
#include "update/AppUpdater.h"
#include "update/SoupUpdateService.h"
#include "update/UpdateFeed.h"
#include "update/UpdateUserDriver.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kestro {
namespace {

using test::TestHttpServer;

struct Recorder final : UpdateServiceDelegate {
    void didFindValidUpdate(const UpdateItem& item) override { found.push_back(item); }
    void didNotFindUpdate() override { ++upToDate; }
    void didAbortWithError(const UpdateError& error) override { errors.push_back(error); }
    void willScheduleUpdateCheck(double seconds) override { scheduled.push_back(seconds); }
    // Counts finished checks of every kind. Scheduling notices are left out because they do not
    // end a check.
    int outcomes() const { return static_cast<int>(found.size() + errors.size()) + upToDate; }

    std::vector<UpdateItem> found;
    int upToDate = 0;
    std::vector<UpdateError> errors;
    std::vector<double> scheduled;
};

const std::string newerFeed =
    R"({"version":"1.3.0","build":"130","downloadPage":"https://example.org/kestro/download","releaseNotes":"https://example.org/kestro/notes"})";

class SoupUpdateServiceTest : public testing::Test {
protected:
    void SetUp() override {
        server.route("/newer.json", TestHttpServer::response(200, "OK", newerFeed));
        // The running version is 1.2.0, so 1.2 must compare as equal although it has one component
        // fewer.
        server.route("/same.json", TestHttpServer::response(200, "OK", R"({"version":"1.2","downloadPage":"https://example.org/d"})"));
        server.route("/older.json", TestHttpServer::response(200, "OK", R"({"version":"1.1.9","downloadPage":"https://example.org/d"})"));
        server.route("/broken.json", TestHttpServer::response(500, "Internal Server Error", "oops", "text/plain"));
        server.route("/garbage.json", TestHttpServer::response(200, "OK", "<html>definitely not a feed", "text/html"));
        // Leading spaces are legal in JSON and a valid feed follows them, so size is the only
        // ground for rejection: 200000 bytes against a limit of 65536.
        server.route("/huge.json", TestHttpServer::response(200, "OK", std::string(200000, ' ') + newerFeed));
        server.hang("/hang.json");
    }

    // Returns a configured service that is not started. AppUpdater needs it in this state, since
    // it registers itself as the delegate and calls start on its own.
    std::shared_ptr<UpdateService> makeService(const std::string& path, size_t maxFeedBytes = 64 * 1024) {
        SoupUpdateServiceOptions options;
        options.feedURL = server.url(path);
        options.currentVersion = "1.2.0";
        options.queue = queue;
        options.userDriver = std::make_shared<StandardUpdateUserDriver>(dialogs, desktop, "1.2.0");
        options.defaults = defaults;
        // Reads the member on each call, so a test can move wall time forward after the service
        // has been built.
        options.wallClockSeconds = [this] { return wallClock; };
        options.requestTimeoutMs = 15000;
        options.maxFeedBytes = maxFeedBytes;
        auto service = makeSoupUpdateService(options);
        service->setDelegate(recorder);
        service->setAutomaticallyChecksForUpdates(true);
        service->setUpdateCheckInterval(3600);
        return service;
    }

    std::shared_ptr<UpdateService> startedService(const std::string& path, size_t maxFeedBytes = 64 * 1024) {
        auto service = makeService(path, maxFeedBytes);
        EXPECT_FALSE(service->start().has_value());
        return service;
    }

    // Drives the GLib context and the fake queue until the condition holds,
    // waking at least every 10 ms so the real-time bound is honoured.
    bool pumpUntil(const std::function<bool()>& done, int boundMs = 10000) {
        // The bound uses real time, because socket traffic does not follow the fake queue's clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A one-shot timer that guarantees the blocking iteration below returns after about 10
            // ms even when no network event arrives. Without it the loop could sleep past its
            // deadline.
            GSource* wake = g_timeout_source_new(10);
            g_source_set_callback(wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(wake, nullptr);
            g_main_context_iteration(nullptr, TRUE);
            // If another source woke the loop first, this timer is still attached and would pile
            // up with those of later rounds. Destroying one that has already fired does no harm,
            // and the unref then drops the reference from its creation.
            g_source_destroy(wake);
            g_source_unref(wake);
            // Runs what is already due without moving the fake clock, so pumping alone never
            // triggers a timeout or a scheduled check.
            queue->runPending();
        }
        return true;
    }

    // The count is a total since the current recorder was created, so a second check on the same
    // recorder has to wait for 2.
    bool waitForOutcome(int count = 1) {
        return pumpUntil([&] { return recorder->outcomes() >= count; });
    }

    TestHttpServer server;
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<MemoryDefaultsStore> defaults = std::make_shared<MemoryDefaultsStore>();
    // The service receives its delegate as a weak pointer, so the fixture has to own the recorder
    // for reports to arrive.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // Seconds, the same unit in which the last check time is stored.
    int64_t wallClock = 1'800'000'000;
};

TEST_F(SoupUpdateServiceTest, NewerVersionIsFoundAndTheDownloadPageOpens) {
    auto service = startedService("/newer.json");
    // Answers the coming alert with button 0, the download button. It must be queued before the
    // check that shows the alert.
    dialogs->alertReplies.push_back(0);
    service->checkForUpdates();
    // The check is now in flight, and a second one is refused until its outcome has been
    // delivered.
    EXPECT_FALSE(service->canCheckForUpdates());
    ASSERT_TRUE(waitForOutcome());

    ASSERT_EQ(recorder->found.size(), 1u);
    EXPECT_EQ(recorder->found[0].displayVersion, "1.3.0");
    EXPECT_EQ(recorder->found[0].buildVersion, "130");
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].message, "发现更新 1.3.0");
    EXPECT_THAT(dialogs->alerts[0].buttons, testing::ElementsAre("前往下载", "查看更新说明", "以后再说"));
    EXPECT_THAT(desktop->openedURLs, testing::ElementsAre("https://example.org/kestro/download"));
    EXPECT_TRUE(service->canCheckForUpdates());
}

TEST_F(SoupUpdateServiceTest, SameOrOlderVersionIsUpToDate) {
    for (const char* path : {"/same.json", "/older.json"}) {
        // Replaced before the service is created, because makeService registers whichever recorder
        // is current. A fresh one also restarts the outcome count for waitForOutcome.
        recorder = std::make_shared<Recorder>();
        dialogs->alerts.clear();
        auto service = startedService(path);
        service->checkForUpdates();
        ASSERT_TRUE(waitForOutcome()) << path;
        EXPECT_EQ(recorder->upToDate, 1) << path;
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].message, "已是最新版本");
        EXPECT_THAT(dialogs->alerts[0].buttons, testing::ElementsAre("好"));
    }
    EXPECT_TRUE(desktop->openedURLs.empty());
}

TEST_F(SoupUpdateServiceTest, FailuresAreReportedWithTheirKind) {
    struct Case {
        const char* path;
        long code;
        const char* reason;
    };
    const Case cases[] = {
        {"/broken.json", UpdateFeed::HTTPStatus, "HTTP 500 Internal Server Error"},
        {"/garbage.json", UpdateFeed::InvalidFeed, "内容不是 JSON 对象"},
        {"/huge.json", UpdateFeed::FeedTooLarge, "内容超过 64 KiB"},
    };
    // Each case uses a manual check, so the failure must reach both the delegate and the user, and
    // the service must be ready for another check afterwards.
    for (const Case& c : cases) {
        recorder = std::make_shared<Recorder>();
        dialogs->alerts.clear();
        auto service = startedService(c.path);
        service->checkForUpdates();
        ASSERT_TRUE(waitForOutcome()) << c.path;
        ASSERT_EQ(recorder->errors.size(), 1u) << c.path;
        EXPECT_EQ(recorder->errors[0].domain, "KestroUpdateError");
        EXPECT_EQ(recorder->errors[0].code, c.code) << c.path;
        EXPECT_EQ(recorder->errors[0].failureReason, c.reason);
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].message, "检查更新失败");
        EXPECT_TRUE(service->canCheckForUpdates());
    }
}

TEST_F(SoupUpdateServiceTest, HangingConnectionTimesOutOnTheQueueClock) {
    auto service = startedService("/hang.json");
    service->checkForUpdatesInBackground();
    // Waits until the server has read the request, so that the clock is moved while the service is
    // really waiting for a reply.
    ASSERT_TRUE(pumpUntil([&] { return server.hits("/hang.json") == 1; }));
    queue->advance(14999);
    // The condition never holds, so this just pumps for 50 ms of real time and gives a premature
    // timeout the chance to show up. The false result is expected and ignored.
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(recorder->outcomes(), 0);
    // Completes the 15000 ms set as requestTimeoutMs in makeService.
    queue->advance(1);
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code, UpdateFeed::TimedOut);
    // Background failures stay in the log.
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST_F(SoupUpdateServiceTest, RefusedConnectionCarriesTheUnderlyingError) {
    int port = 0;
    {
        // Started only to learn a port number. Once the inner scope ends its socket is closed, and
        // connecting to that port is refused.
        TestHttpServer gone;
        // With an empty path the URL is just the prefix and the port, so cutting the prefix leaves
        // only digits for stoi.
        port = std::stoi(gone.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    // Built by hand without a user driver or a defaults store, so this background check has to
    // work without either.
    SoupUpdateServiceOptions options;
    options.feedURL = "http://127.0.0.1:" + std::to_string(port) + "/feed.json";
    options.currentVersion = "1.2.0";
    options.queue = queue;
    auto service = makeSoupUpdateService(options);
    service->setDelegate(recorder);
    ASSERT_FALSE(service->start().has_value());
    service->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForOutcome());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].code, UpdateFeed::NetworkFailure);
    // The service's own error says what failed, and the GIO error nested in it says why.
    // AppUpdater::describe joins the two with an arrow.
    ASSERT_NE(recorder->errors[0].underlying, nullptr);
    EXPECT_EQ(recorder->errors[0].underlying->domain, "g-io-error-quark");
    EXPECT_THAT(AppUpdater::describe(recorder->errors[0]),
                testing::StartsWith("KestroUpdateError#2 无法连接到更新服务器 ← g-io-error-quark#"));
}

TEST_F(SoupUpdateServiceTest, PlainHttpFeedOutsideThisMachineIsRefused) {
    SoupUpdateServiceOptions options;
    options.feedURL = "http://updates.example.org/feed.json";
    options.queue = queue;
    auto service = makeSoupUpdateService(options);
    auto error = service->start();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, UpdateFeed::InvalidFeedURL);
    EXPECT_FALSE(service->canCheckForUpdates());
}

TEST_F(SoupUpdateServiceTest, BackgroundChecksAnnounceEachReleaseOnce) {
    auto service = startedService("/newer.json");
    service->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForOutcome(1));
    service->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForOutcome(2));
    // Both checks report the update to the delegate, but only the first one shows an alert.
    EXPECT_EQ(recorder->found.size(), 2u);
    EXPECT_EQ(dialogs->alerts.size(), 1u);
    // Asking explicitly always answers.
    service->checkForUpdates();
    ASSERT_TRUE(waitForOutcome(3));
    EXPECT_EQ(dialogs->alerts.size(), 2u);
}

TEST_F(SoupUpdateServiceTest, RegularChecksFollowTheIntervalAndTheLastCheckTime) {
    auto service = startedService("/same.json");
    ASSERT_EQ(recorder->scheduled.size(), 1u);
    // With no stored check time the first regular check is due after 10 seconds, not after a full
    // interval.
    EXPECT_EQ(recorder->scheduled[0], 10);
    queue->advance(10000);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(server.hits("/same.json"), 1);
    EXPECT_EQ(recorder->scheduled.back(), 3600);
    // This stored time is what lets a later start work out how much of the interval is left.
    EXPECT_EQ(defaults->get("kestro.update.lastCheckTime")->get<int64_t>(), wallClock);
    EXPECT_TRUE(dialogs->alerts.empty());

    // A restart 20 minutes later waits out the rest of the hour.
    service.reset();
    // 1200 of the 3600 seconds have passed, so the restarted service must schedule its check in
    // 2400.
    wallClock += 1200;
    // A new recorder makes sure the single scheduling notice below comes from the restarted
    // service.
    recorder = std::make_shared<Recorder>();
    auto restarted = startedService("/same.json");
    ASSERT_EQ(recorder->scheduled.size(), 1u);
    EXPECT_EQ(recorder->scheduled[0], 2400);
}

TEST_F(SoupUpdateServiceTest, AppUpdaterRetriesAFailedCheckAgainstTheServer) {
    std::vector<std::string> lines;
    Log::setSink([&](const std::string& line) { lines.push_back(line); });
    // Here the updater replaces the recorder as delegate, so progress is followed through
    // retryIndex instead of waitForOutcome.
    auto updater = AppUpdater::create(queue, [this] { return makeService("/broken.json"); });
    updater->start();
    updater->checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return updater->retryIndex() == 1; }));
    // Reaches the first retry delay of 30 seconds. That retry fails as well and moves the index to
    // 2.
    queue->advance(30000);
    ASSERT_TRUE(pumpUntil([&] { return updater->retryIndex() == 2; }));
    // One request from the manual check and one from the retry.
    EXPECT_EQ(server.hits("/broken.json"), 2);
    // The sink refers to the local vector, so it is removed before the vector goes out of scope.
    Log::setSink(nullptr);
    EXPECT_THAT(lines, testing::Contains("[Kestro][Updater] 执行补查"));
    EXPECT_THAT(lines, testing::Contains("[Kestro][Updater] 检查失败：KestroUpdateError#3 更新服务器返回了错误 / HTTP 500 Internal Server Error"));
    // Only the user's own check showed an alert.
    EXPECT_EQ(dialogs->alerts.size(), 1u);
}

} // namespace
} // namespace kestro
