/*
 * Implements dialogs, desktop, appearance, settings and paths in memory or in a temporary folder,
 * for tests to script and inspect. A dialog call records its request, takes its scripted reply at
 * once and hands a closure to answer(), which decides when the caller hears it. The appearance
 * compares the effective darkness before and after a change and notifies on a difference.
 * TempPaths makes a real folder and deletes it with removeTree(), which trash() uses too.
 */
#include "platform/fake/FakeServices.h"

#include "platform/MainQueue.h"

#include "platform/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

namespace kestro {

namespace {

// The next scripted reply, or the given fallback once the script has run out.
template <typename Reply>
Reply takeReply(std::deque<Reply>& replies, Reply fallback) {
    if (replies.empty()) return fallback;
    Reply reply = std::move(replies.front());
    replies.pop_front();
    return reply;
}

} // namespace

// Holding wins over the queue, and the queue over a direct call. In the direct case done runs
// before the dialog method returns.
void FakeDialogs::answer(std::function<void()> reply) {
    if (holdReplies) {
        held_.push_back(std::move(reply));
    } else if (answerQueue_) {
        answerQueue_->post(std::move(reply));
    } else {
        reply();
    }
}

void FakeDialogs::releaseReplies() {
    // Cleared first, since answer() would otherwise put each reply straight back on hold. The list
    // is moved out before the loop because a reply may ask a new question and hold it again, which
    // appends to held_.
    holdReplies = false;
    auto held = std::move(held_);
    held_.clear();
    for (auto& reply : held) answer(std::move(reply));
}

void FakeDialogs::alert(const AlertRequest& request, std::function<void(int)> done) {
    alerts.push_back(request);
    // With nothing scripted the last button is chosen: three buttons give index 2, and a request
    // without buttons gives 0.
    const int reply = takeReply(alertReplies, request.buttons.empty() ? 0 : static_cast<int>(request.buttons.size()) - 1);
    answer([done = std::move(done), reply] { done(reply); });
}

void FakeDialogs::prompt(const PromptRequest& request, std::function<void(std::optional<std::string>)> done) {
    prompts.push_back(request);
    auto reply = takeReply<std::optional<std::string>>(promptReplies, std::nullopt);
    answer([done = std::move(done), reply] { done(reply); });
}

void FakeDialogs::openPanel(const OpenPanelRequest& request, std::function<void(std::vector<std::string>)> done) {
    openPanels.push_back(request);
    auto reply = takeReply<std::vector<std::string>>(openReplies, {});
    answer([done = std::move(done), reply] { done(reply); });
}

void FakeDialogs::savePanel(const SavePanelRequest& request, std::function<void(std::optional<std::string>)> done) {
    savePanels.push_back(request);
    auto reply = takeReply<std::optional<std::string>>(saveReplies, std::nullopt);
    answer([done = std::move(done), reply] { done(reply); });
}

void FakeDialogs::savePanelWithOption(const SavePanelRequest& request,
                                      std::function<void(std::optional<std::string>, bool)> done) {
    savePanels.push_back(request);
    auto reply = takeReply<std::optional<std::string>>(saveReplies, std::nullopt);
    // Taken even when the path reply is a cancel, so each call uses up one entry of both scripts
    // while they last.
    const bool option = takeReply<bool>(saveOptionReplies, request.optionOn);
    answer([done = std::move(done), reply, option] { done(reply, option); });
}

void FakeDesktop::noteRecentDocument(const std::string& path) {
    // An earlier entry for the path goes first, so the list stays free of duplicates with the
    // newest in front.
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
}

std::optional<std::string> FakeDesktop::trash(const std::string& path) {
    // A scripted failure returns its message and leaves the file and the trashed list untouched.
    if (auto it = trashFailures.find(path); it != trashFailures.end()) return it->second;
    trashed.push_back(path);
    removeTree(path);
    return std::nullopt;
}

void FakeAppearance::setMode(AppearanceMode mode) {
    bool before = isDark();
    mode_ = mode;
    // Going from System to Dark while the system is already dark changes nothing visible, so the
    // handler stays quiet.
    if (before != isDark() && handler_) handler_();
}

bool FakeAppearance::isDark() const {
    switch (mode_) {
    case AppearanceMode::Light: return false;
    case AppearanceMode::Dark: return true;
    case AppearanceMode::System: return systemDark_;
    }
    return false;
}

void FakeAppearance::setSystemPrefersDark(bool dark) {
    bool before = isDark();
    systemDark_ = dark;
    if (before != isDark() && handler_) handler_();
}

struct MemoryDefaultsStore::Data {
    nlohmann::json object = nlohmann::json::object();
};

MemoryDefaultsStore::MemoryDefaultsStore() : data_(std::make_unique<Data>()) {}
// Defined here, where Data is complete, as the unique_ptr needs that to delete it.
MemoryDefaultsStore::~MemoryDefaultsStore() = default;

std::optional<nlohmann::json> MemoryDefaultsStore::get(const std::string& key) const {
    auto it = data_->object.find(key);
    if (it == data_->object.end()) return std::nullopt;
    return *it;
}

bool MemoryDefaultsStore::set(const std::string& key, const nlohmann::json& value) {
    data_->object[key] = value;
    ++writeCount;
    // failWrites affects the returned value alone; the new value is stored and counted either way.
    return !failWrites;
}

bool MemoryDefaultsStore::remove(const std::string& key) {
    data_->object.erase(key);
    ++writeCount;
    return !failWrites;
}

TempPaths::TempPaths() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestro-test-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so root_ can be copied from it only
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    makeDirectories(tempDir());
    makeDirectories(homeDir());
}

TempPaths::~TempPaths() { removeTree(root_); }

// Walks depth first, so a folder is empty by the time it is removed, and does not follow symbolic
// links: the link goes, its target stays. A removal that fails ends the walk.
void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); },
        64, FTW_DEPTH | FTW_PHYS);
}

} // namespace kestro
