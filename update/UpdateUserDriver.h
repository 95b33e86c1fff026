#pragma once

#include "update/UpdateService.h"

#include <memory>
#include <set>
#include <string>

namespace kestro {

class Dialogs;
class Desktop;

// How the results of update checks reach the user.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, bool userInitiated) = 0;
    virtual void showUpToDate() = 0;
    virtual void showUpdateError(const UpdateError& error) = 0;
};

// Alerts through the platform dialogs; the download page opens in the browser.
// Nothing is downloaded or installed here.
class StandardUpdateUserDriver final : public UpdateUserDriver {
public:
    StandardUpdateUserDriver(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Desktop> desktop,
                             std::string currentVersion);

    void showUpdateFound(const UpdateItem& item, bool userInitiated) override;
    void showUpToDate() override;
    void showUpdateError(const UpdateError& error) override;

private:
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<Desktop> desktop_;
    std::string currentVersion_;
    // Versions already announced by a background check, so the hourly check
    // does not ask about the same release again.
    std::set<std::string> announced_;
};

} // namespace kestro
