/*
 * Drives an update service on behalf of the application and turns its reports into log lines and
 * retries. start() creates the service through the factory, makes this object its delegate and
 * starts it; the service then calls back with the outcome of each check. Outcomes are logged at
 * once, but changes to the retry count are posted to the main queue. A failure schedules a
 * background check from the delay table, and a completed check resets the count. Posted and
 * delayed work holds weak references, so it does not keep the updater alive.
 */
#include "update/AppUpdater.h"

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Platform.h"
#include "update/SoupUpdateService.h"
#include "update/UpdateFeed.h"

#include <cmath>

namespace kestro {

namespace {

constexpr double checkIntervalSeconds = 3600;
constexpr int retryDelaysSeconds[] = {30, 180};
constexpr int retryCount = sizeof(retryDelaysSeconds) / sizeof(retryDelaysSeconds[0]);

void logLine(const std::string& message) { Log::write("[Kestro][Updater] " + message); }

} // namespace

std::shared_ptr<AppUpdater> AppUpdater::create(std::shared_ptr<MainQueue> queue, ServiceFactory makeService) {
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<AppUpdater>(new AppUpdater(std::move(queue), std::move(makeService)));
}

std::shared_ptr<AppUpdater> AppUpdater::create() {
    if (UpdateFeed::configuredURL(platform().defaults.get()).empty()) return create(platform().mainQueue, nullptr);
    return create(platform().mainQueue, [] { return makeStandardUpdateService(); });
}

AppUpdater::AppUpdater(std::shared_ptr<MainQueue> queue, ServiceFactory makeService)
    : queue_(std::move(queue)), makeService_(std::move(makeService)) {}

void AppUpdater::start() {
    if (!makeService_) {
        logLine("更新检查已关闭（未配置更新源）");
        return;
    }
    updater_ = makeService_();
    if (!updater_) {
        logLine("更新器启动失败：无法创建更新服务");
        return;
    }
    // Needs the object to be owned by a shared_ptr, which create() ensures. The delegate and the
    // settings go in before start(), which may already schedule a check and report it.
    updater_->setDelegate(weak_from_this());
    updater_->setAutomaticallyChecksForUpdates(true);
    updater_->setUpdateCheckInterval(checkIntervalSeconds);
    // After a failed start updater_ stays set, so checkForUpdates() also asks
    // canCheckForUpdates().
    if (auto error = updater_->start()) {
        logLine("更新器启动失败：" + error->localizedDescription);
        return;
    }
    logLine("更新器已启动（间隔 1h，自动检查开启）");
}

void AppUpdater::checkForUpdates() {
    if (!updater_ || !updater_->canCheckForUpdates()) {
        logLine("忽略手动检查：更新器未就绪或正忙");
        return;
    }
    logLine("手动检查更新");
    updater_->checkForUpdates();
}

void AppUpdater::didFindValidUpdate(const UpdateItem& item) {
    logLine("发现更新 " + item.displayVersion + "（build " + item.buildVersion + "）");
    postToMain([](AppUpdater& self) { self.retryIndex_ = 0; });
}

void AppUpdater::didNotFindUpdate() {
    logLine("检查完成：已是最新版本");
    postToMain([](AppUpdater& self) { self.retryIndex_ = 0; });
}

void AppUpdater::didAbortWithError(const UpdateError& error) {
    logLine("检查失败：" + describe(error));
    postToMain([](AppUpdater& self) { self.scheduleRetryAfterFailure(); });
}

void AppUpdater::willScheduleUpdateCheck(double delaySeconds) {
    // Converting NaN or infinity to an integer is undefined, so those are logged as 0.
    const double whole = std::isfinite(delaySeconds) ? std::trunc(delaySeconds) : 0;
    logLine("检查已排期，将在 " + std::to_string(static_cast<long long>(whole)) + " 秒后执行");
}

// The first failure waits 30 s, the second 180 s, and a third gives up. The index returns to 0
// only when a check completes, so later failures in the same run of errors get no retries.
void AppUpdater::scheduleRetryAfterFailure() {
    if (retryIndex_ >= retryCount) {
        logLine("补查次数已用尽，等待下一个检查周期");
        return;
    }
    const int delay = retryDelaysSeconds[retryIndex_];
    ++retryIndex_;
    logLine("将在 " + std::to_string(delay) + " 秒后补查");
    std::weak_ptr<AppUpdater> weak = weak_from_this();
    queue_->after(static_cast<int64_t>(delay) * 1000, [weak] {
        auto self = weak.lock();
        // The updater may have been destroyed during the delay.
        if (!self || !self->updater_) return;
        if (!self->updater_->canCheckForUpdates()) {
            // The slot is used up; the running check reports for itself.
            logLine("补查跳过：更新器正忙");
            return;
        }
        logLine("执行补查");
        self->updater_->checkForUpdatesInBackground();
    });
}

void AppUpdater::postToMain(std::function<void(AppUpdater&)> fn) {
    // If the updater is gone when the queue reaches the task, the task does nothing.
    std::weak_ptr<AppUpdater> weak = weak_from_this();
    queue_->post([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(*self);
    });
}

std::string AppUpdater::describe(const UpdateError& error, int depth) {
    std::string text = error.domain + "#" + std::to_string(error.code) + " " + error.localizedDescription;
    if (!error.failureReason.empty()) text += " / " + error.failureReason;
    // Depths 0, 1 and 2 descend, so the error at depth 3 is the last one printed; this also bounds
    // a long chain.
    if (error.underlying && depth <= 2) text += " ← " + describe(*error.underlying, depth + 1);
    return text;
}

} // namespace kestro
