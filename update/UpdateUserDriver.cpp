/*
 * Turns the outcome of an update check into an alert: update found, up to date, or failed. Each
 * method does nothing without dialogs_, and otherwise fills an AlertRequest and hands it over.
 * Only showUpdateFound keeps state, the versions already announced, and acts on the button
 * pressed.
 */
#include "update/UpdateUserDriver.h"

#include "platform/Desktop.h"
#include "platform/Dialogs.h"

namespace kestro {

StandardUpdateUserDriver::StandardUpdateUserDriver(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Desktop> desktop,
                                                   std::string currentVersion)
    : dialogs_(std::move(dialogs)), desktop_(std::move(desktop)), currentVersion_(std::move(currentVersion)) {}

void StandardUpdateUserDriver::showUpdateFound(const UpdateItem& item, bool userInitiated) {
    if (!dialogs_) return;
    // A background check stops here when insert finds the version already present. A check started
    // by the user skips that test, and the insert below records its version, so later background
    // checks stay quiet about it.
    if (!userInitiated && !announced_.insert(item.displayVersion).second) return;
    announced_.insert(item.displayVersion);

    AlertRequest request;
    request.style = AlertStyle::Informational;
    request.message = "发现更新 " + item.displayVersion;
    request.informativeText = "Kestro " + item.displayVersion + " 已经发布，当前使用的是 " + currentVersion_ +
                           "。可以前往下载页面获取新版本。";
    request.buttons = {"前往下载"};
    // The callback goes by position: 1 means the notes only when this button exists, otherwise it
    // is the dismissing button, hence the test on notes there.
    if (!item.releaseNotesURL.empty()) request.buttons.push_back("查看更新说明");
    request.buttons.push_back("以后再说");

    // The callback owns copies of the addresses and only a weak reference, so a pending alert
    // neither needs item nor keeps Desktop alive.
    std::weak_ptr<Desktop> desktop = desktop_;
    const std::string download = item.downloadURL;
    const std::string notes = item.releaseNotesURL;
    dialogs_->alert(request, [desktop, download, notes](int button) {
        auto d = desktop.lock();
        if (!d) return;
        if (button == 0) d->openURL(download);
        else if (button == 1 && !notes.empty()) d->openURL(notes);
    });
}

void StandardUpdateUserDriver::showUpToDate() {
    if (!dialogs_) return;
    AlertRequest request;
    request.style = AlertStyle::Informational;
    request.message = "已是最新版本";
    request.informativeText = "Kestro " + currentVersion_ + " 是目前的最新版本。";
    request.buttons = {"好"};
    dialogs_->alert(request, [](int) {});
}

void StandardUpdateUserDriver::showUpdateError(const UpdateError& error) {
    if (!dialogs_) return;
    AlertRequest request;
    request.style = AlertStyle::Warning;
    request.message = "检查更新失败";
    request.informativeText = error.localizedDescription;
    if (!error.failureReason.empty()) request.informativeText += "：" + error.failureReason;
    request.informativeText += "。请稍后再试。";
    request.buttons = {"好"};
    dialogs_->alert(request, [](int) {});
}

} // namespace kestro
