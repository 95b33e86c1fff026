#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kestro {

// A failure of the update machinery, possibly caused by a lower-level one.
struct UpdateError {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    std::string failureReason;
    std::shared_ptr<const UpdateError> underlying;
};

// What the feed offers.
struct UpdateItem {
    std::string displayVersion;
    std::string buildVersion;
    std::string releaseNotesURL;
    std::string downloadURL;
};

// Reports of the update service, delivered on the main thread.
class UpdateServiceDelegate {
public:
    virtual ~UpdateServiceDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
    virtual void willScheduleUpdateCheck(double delaySeconds) = 0;
};

// Checks for newer releases of the application: regular automatic checks,
// user-visible checks and silent background checks.
class UpdateService {
public:
    virtual ~UpdateService() = default;

    virtual void setDelegate(std::weak_ptr<UpdateServiceDelegate> delegate) = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    // Gets ready to check and schedules the first regular check; the error when it cannot.
    virtual std::optional<UpdateError> start() = 0;
    // False before a successful start and while a check runs.
    virtual bool canCheckForUpdates() const = 0;
    // Shows its result to the user whatever it is.
    virtual void checkForUpdates() = 0;
    // Shows something only when an update was found.
    virtual void checkForUpdatesInBackground() = 0;
};

} // namespace kestro
