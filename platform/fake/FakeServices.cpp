#include "platform/fake/FakeServices.h"

#include "platform/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <unistd.h>

namespace kestro {

int FakeDialogs::alertSync(const AlertSpec& spec) {
    alerts.push_back(spec);
    if (!alertReplies.empty()) {
        int reply = alertReplies.front();
        alertReplies.pop_front();
        return reply;
    }
    return spec.buttons.empty() ? 0 : static_cast<int>(spec.buttons.size()) - 1;
}

std::optional<std::string> FakeDialogs::promptSync(const PromptSpec& spec) {
    prompts.push_back(spec);
    if (promptReplies.empty()) return std::nullopt;
    auto reply = promptReplies.front();
    promptReplies.pop_front();
    return reply;
}

std::vector<std::string> FakeDialogs::openPanelSync(const OpenPanelSpec& spec) {
    openPanels.push_back(spec);
    if (openReplies.empty()) return {};
    auto reply = openReplies.front();
    openReplies.pop_front();
    return reply;
}

std::optional<std::string> FakeDialogs::savePanelSync(const SavePanelSpec& spec) {
    savePanels.push_back(spec);
    if (saveReplies.empty()) return std::nullopt;
    auto reply = saveReplies.front();
    saveReplies.pop_front();
    return reply;
}

void FakeDesktop::noteRecentDocument(const std::string& path) {
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
}

std::optional<std::string> FakeDesktop::trash(const std::string& path) {
    if (auto it = trashFailures.find(path); it != trashFailures.end()) return it->second;
    trashed.push_back(path);
    removeTree(path);
    return std::nullopt;
}

void FakeAppearance::setMode(AppearanceMode mode) {
    bool before = isDark();
    mode_ = mode;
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
MemoryDefaultsStore::~MemoryDefaultsStore() = default;

std::optional<nlohmann::json> MemoryDefaultsStore::get(const std::string& key) const {
    auto it = data_->object.find(key);
    if (it == data_->object.end()) return std::nullopt;
    return *it;
}

bool MemoryDefaultsStore::set(const std::string& key, const nlohmann::json& value) {
    data_->object[key] = value;
    ++writeCount;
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
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    makeDirectories(tempDir());
    makeDirectories(homeDir());
}

TempPaths::~TempPaths() { removeTree(root_); }

void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); },
        64, FTW_DEPTH | FTW_PHYS);
}

} // namespace kestro
