#pragma once

#include "settings/AppSettings.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace kestro {

class Dialogs;

// What the settings window's controls show, computed from one settings record.
struct SettingsForm {
    static constexpr size_t presetCount = 7;

    // One per preset card, in preset order.
    std::array<bool, presetCount> cardSelected{};
    int fontSize = 16;
    std::string fontSizeText = "16 px";
    bool typewriter = false;
    bool spellCheck = true;
    bool sourceWordWrap = true;
    bool showRemoteImages = false;
    bool autoSave = true;
    double delaySeconds = 2;
    std::string delayText = "2 秒";
    // The delay slider and its text are shown only while autosave is on.
    bool delayVisible = true;
    int encodingIndex = 0;
    int contentWidthIndex = 3;
    bool keepHistory = true;
    int historyInterval = 5;
    std::string historyIntervalText = "5 分钟";
    int historyKeepIndex = 2;
    int historyMaxSizeIndex = 2;

    bool operator==(const SettingsForm&) const = default;
};

// The settings window without its widgets: loads the store into a form and
// turns each control's change into a write of exactly one field. The widgets
// (SettingsWindow) draw form() and call the handlers.
class SettingsWindowController {
public:
    static constexpr int historyIntervalMin = 1;
    static constexpr int historyIntervalMax = 60;
    static const std::array<const char*, 5>& historyKeepTitles();
    static const std::array<const char*, 6>& historyMaxSizeTitles();

    static constexpr int fontSizeMin = 12;
    static constexpr int fontSizeMax = 28;
    static constexpr double delayMinSeconds = 0.5;
    static constexpr double delayMaxSeconds = 60;

    // Titles of the pop-up items, in item order.
    static const std::array<const char*, 4>& contentWidthTitles();
    static const std::array<const char*, 2>& encodingTitles();

    explicit SettingsWindowController(std::shared_ptr<AppSettings> settings);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Reads the current settings into the form and tells the widgets.
    void loadValues();
    const SettingsForm& form() const { return form_; }
    AppSettings& settings() { return *settings_; }

    // The form changed (a load, or a handler's own label update).
    std::function<void()> onFormChange;

    // MARK: Control handlers
    void fontSizeChanged(double value);
    void typewriterToggled(bool on);
    void spellCheckToggled(bool on);
    void sourceWordWrapToggled(bool on);
    void showRemoteImagesToggled(bool on);
    void autoSaveToggled(bool on);
    void delayChanged(double seconds);
    void encodingSelected(int index);
    void contentWidthSelected(int index);
    void presetClicked(size_t index);
    void keepHistoryToggled(bool on);
    void historyIntervalChanged(double minutes);
    void historyKeepSelected(int index);
    void historyMaxSizeSelected(int index);
    // "清除历史…": asks, then clears through clearHistory.
    void clearHistoryClicked();

    // Empties the version history; false when it could not. Set by the application.
    std::function<bool()> clearHistory;
    // Where the question and a failure are shown; the platform's by default.
    std::shared_ptr<Dialogs> dialogs;

    static SettingsForm formFor(const AppSettings::Values& values);
    // "2 秒" for whole seconds, "2.5 秒" otherwise.
    static std::string delayText(int milliseconds);

private:
    void write(const std::function<void(AppSettings::Values&)>& change);
    void changed();

    std::shared_ptr<AppSettings> settings_;
    SettingsForm form_;
    size_t listener_ = 0;
};

} // namespace kestro
