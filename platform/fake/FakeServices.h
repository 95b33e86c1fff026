#pragma once

#include "platform/Appearance.h"
#include "platform/DefaultsStore.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class MainQueue;

// Answers questions from a script of replies and records what was asked.
// With an answer queue the reply comes later, posted to that queue, as a real
// dialog's does; without one it comes inside the call.
class FakeDialogs final : public Dialogs {
public:
    FakeDialogs() = default;
    explicit FakeDialogs(std::shared_ptr<MainQueue> answerQueue) : answerQueue_(std::move(answerQueue)) {}

    void alert(const AlertRequest& request, std::function<void(int)> done) override;
    void prompt(const PromptRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void openPanel(const OpenPanelRequest& request, std::function<void(std::vector<std::string>)> done) override;
    void savePanel(const SavePanelRequest& request, std::function<void(std::optional<std::string>)> done) override;
    void savePanelWithOption(const SavePanelRequest& request,
                             std::function<void(std::optional<std::string>, bool)> done) override;

    // Replies, taken in order; when none is left, alerts pick their last button
    // and panels and prompts are cancelled.
    std::deque<int> alertReplies;
    std::deque<std::optional<std::string>> promptReplies;
    std::deque<std::vector<std::string>> openReplies;
    std::deque<std::optional<std::string>> saveReplies;
    // The check box of a save panel as the user leaves it; none left: untouched.
    std::deque<bool> saveOptionReplies;

    // While set, answers wait for releaseReplies(): a question stays on screen
    // while time passes.
    bool holdReplies = false;
    void releaseReplies();

    std::vector<AlertRequest> alerts;
    std::vector<PromptRequest> prompts;
    std::vector<OpenPanelRequest> openPanels;
    std::vector<SavePanelRequest> savePanels;

private:
    void answer(std::function<void()> reply);
    std::shared_ptr<MainQueue> answerQueue_;
    std::deque<std::function<void()>> held_;
};

class FakeDesktop final : public Desktop {
public:
    bool openURL(const std::string& url) override {
        openedURLs.push_back(url);
        return true;
    }
    void reveal(const std::string& path) override { revealed.push_back(path); }
    void noteRecentDocument(const std::string& path) override;
    std::vector<std::string> recentDocuments() override { return recent; }
    void clearRecentDocuments() override { recent.clear(); }
    void copyToClipboard(const std::string& html, const std::string& plainText) override {
        clipboardHTML = html;
        clipboardText = plainText;
    }
    // Deletes the file for real unless a failure is scripted for the path.
    std::optional<std::string> trash(const std::string& path) override;

    std::vector<std::string> openedURLs;
    std::vector<std::string> revealed;
    std::vector<std::string> recent;
    std::vector<std::string> trashed;
    std::map<std::string, std::string> trashFailures;
    std::string clipboardHTML;
    std::string clipboardText;
};

class FakeAppearance final : public Appearance {
public:
    void setMode(AppearanceMode mode) override;
    AppearanceMode mode() const override { return mode_; }
    bool isDark() const override;
    bool systemPrefersDark() const override { return systemDark_; }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // Acting as the desktop switching its scheme.
    void setSystemPrefersDark(bool dark);

private:
    AppearanceMode mode_ = AppearanceMode::System;
    bool systemDark_ = false;
    std::function<void()> handler_;
};

class MemoryDefaultsStore final : public DefaultsStore {
public:
    MemoryDefaultsStore();
    ~MemoryDefaultsStore() override;
    std::optional<nlohmann::json> get(const std::string& key) const override;
    bool set(const std::string& key, const nlohmann::json& value) override;
    bool remove(const std::string& key) override;

    int writeCount = 0;
    bool failWrites = false;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// Paths below one root folder, created fresh for a test and removed with it.
class TempPaths final : public Paths {
public:
    TempPaths();
    ~TempPaths() override;
    std::string appSupportDir() const override { return root_ + "/data/Kestro/native"; }
    std::string configDir() const override { return root_ + "/config/kestro"; }
    std::string tempDir() const override { return root_ + "/tmp"; }
    std::string homeDir() const override { return root_ + "/home"; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// Removes a folder tree; used by test fixtures.
void removeTree(const std::string& path);

// Sets an environment variable for one test, or clears it, and puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace kestro
