#pragma once

#include "settings/ThemeMode.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class DefaultsStore;

// The user's preferences, persisted as one JSON object under "kestro.settings".
// Writers copy `values()`, change a field, pass the copy through `normalize`
// and assign it back.
class AppSettings {
public:
    struct Values {
        ThemeMode theme = ThemeMode::System;
        std::string editorTheme = "default";
        int editorFontSize = 16;
        bool typewriter = false;
        bool autoSave = true;
        int autoSaveDelay = 2000;
        std::string saveEncoding = "utf-8";
        std::string wechatTheme = "default";
        bool spellCheck = true;
        bool sourceWordWrap = true;
        std::string contentWidth = "full";
        // Pictures and media from the web in documents load without asking
        // (off: each document asks first, so opening one tells nobody).
        bool showRemoteImages = false;
        // Version history: whether versions are kept, at most one per this
        // many minutes while editing, for this many days (0: for ever), in at
        // most this many MiB.
        bool keepHistory = true;
        int historyInterval = 5;
        int historyKeepDays = 90;
        int historyMaxMB = 1024;

        bool operator==(const Values&) const = default;
    };

    static constexpr const char* defaultsKey = "kestro.settings";

    // Reads the record from the store (a null store gives defaults and keeps
    // everything in memory).
    explicit AppSettings(std::shared_ptr<DefaultsStore> defaults);

    // The program's one instance, over the installed platform's defaults store.
    static AppSettings& shared();

    const Values& values() const { return values_; }
    // Stores the record; only a real change is persisted and reported.
    void setValues(const Values& newValues);

    static Values normalize(Values values);

    // The choices the settings window offers for how long and how much history is kept.
    static constexpr int historyKeepDayChoices[] = {7, 30, 90, 365, 0};
    static constexpr int historyMaxMBChoices[] = {256, 512, 1024, 2048, 5120, 10240};

    std::function<void(const Values&)> onChange;

    // Further listeners (the main window, the settings window), called after
    // onChange in the order they were added. Returns the id to remove it with.
    size_t addListener(std::function<void(const Values&)> listener);
    void removeListener(size_t id);

private:
    static Values load(const DefaultsStore* defaults);
    void persist();

    std::shared_ptr<DefaultsStore> defaults_;
    Values values_;
    std::vector<std::pair<size_t, std::function<void(const Values&)>>> listeners_;
    size_t nextListenerId_ = 1;
};

} // namespace kestro
