#pragma once

#include "update/UpdateService.h"

#include <functional>
#include <memory>

namespace kestro {

class MainQueue;

// Runs the update service for the application: hourly automatic checks, the
// manual check command, a log line for every outcome, and two quiet retries
// (30 s, then 180 s) after a failed check.
class AppUpdater final : public UpdateServiceDelegate, public std::enable_shared_from_this<AppUpdater> {
public:
    using ServiceFactory = std::function<std::shared_ptr<UpdateService>()>;

    // No factory means update checks are off: start() only logs, and no
    // service (and so no network access) is ever created.
    static std::shared_ptr<AppUpdater> create(std::shared_ptr<MainQueue> queue, ServiceFactory makeService);
    // Over the installed platform and the configured feed; off when the feed
    // address is empty.
    static std::shared_ptr<AppUpdater> create();

    void start();
    void checkForUpdates();
    bool isEnabled() const { return static_cast<bool>(makeService_); }

    int retryIndex() const { return retryIndex_; }

    // "domain#code description / reason ← underlying ...", at most four errors deep.
    static std::string describe(const UpdateError& error, int depth = 0);

    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate() override;
    void didAbortWithError(const UpdateError& error) override;
    void willScheduleUpdateCheck(double delaySeconds) override;

private:
    AppUpdater(std::shared_ptr<MainQueue> queue, ServiceFactory makeService);
    void scheduleRetryAfterFailure();
    void postToMain(std::function<void(AppUpdater&)> fn);

    std::shared_ptr<MainQueue> queue_;
    ServiceFactory makeService_;
    std::shared_ptr<UpdateService> updater_;
    int retryIndex_ = 0;
};

} // namespace kestro
