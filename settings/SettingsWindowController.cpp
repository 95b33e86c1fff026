/*
 * Keeps a form, the display state of the settings controls, in step with a settings store. A
 * handler checks its input, changes a copy of the stored values through write() and hands the
 * normalized copy to the store. The store's listener then calls loadValues(), which rebuilds the
 * form with formFor() and fires onFormChange for the widgets. Some handlers also refresh their own
 * form fields after the write, so the display is right even when the store had nothing to change.
 * Combo box handlers work with item positions, so the title arrays must keep the order of the
 * values they stand for.
 */
#include "settings/SettingsWindowController.h"

#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "settings/ThemePreset.h"

#include <algorithm>
#include <iterator>

#include <cmath>

namespace kestro {

namespace {

// Stored values by item position, in the same order as contentWidthTitles(). Reordering one
// without the other would save a width different from the one shown.
constexpr std::array<const char*, 4> contentWidthValues = {"narrow", "standard", "wide", "full"};

} // namespace

const std::array<const char*, 4>& SettingsWindowController::contentWidthTitles() {
    static const std::array<const char*, 4> titles = {"窄（720）", "标准（860）", "宽（1000）", "铺满"};
    return titles;
}

const std::array<const char*, 2>& SettingsWindowController::encodingTitles() {
    static const std::array<const char*, 2> titles = {"UTF-8（默认）", "保留原文件编码"};
    return titles;
}

const std::array<const char*, 5>& SettingsWindowController::historyKeepTitles() {
    // The assertion ties the number of titles to the number of choices; their order still has to
    // be kept in step by hand.
    static_assert(std::size(AppSettings::historyKeepDayChoices) == 5);
    static const std::array<const char*, 5> titles = {"7 天", "30 天", "90 天（默认）", "1 年", "永久"};
    return titles;
}

const std::array<const char*, 6>& SettingsWindowController::historyMaxSizeTitles() {
    static_assert(std::size(AppSettings::historyMaxMBChoices) == 6);
    static const std::array<const char*, 6> titles = {"256 MB", "512 MB", "1 GB（默认）", "2 GB", "5 GB", "10 GB"};
    return titles;
}

// A null store is replaced by one of the controller's own, so settings_ can be used without
// checks. The first form is assigned directly because onFormChange cannot be set yet.
SettingsWindowController::SettingsWindowController(std::shared_ptr<AppSettings> settings)
    : dialogs(platform().dialogs), settings_(settings ? std::move(settings) : std::make_shared<AppSettings>(nullptr)) {
    // Changes made elsewhere (the font commands, another window) show at once.
    listener_ = settings_->addListener([this](const AppSettings::Values&) { loadValues(); });
    form_ = formFor(settings_->values());
}

// The listener captures this, and the shared store may outlive the controller, so it has to be
// removed here.
SettingsWindowController::~SettingsWindowController() { settings_->removeListener(listener_); }

// 2500 ms rounds to 25 tenths and gives "2.5 秒". Building the text from integers avoids
// locale-dependent formatting; 2040 ms becomes 20 tenths and reads "2.0 秒".
std::string SettingsWindowController::delayText(int milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " 秒";
    // One decimal, with a point whatever the user's locale.
    const long tenths = std::lround(milliseconds / 100.0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " 秒";
}

SettingsForm SettingsWindowController::formFor(const AppSettings::Values& v) {
    SettingsForm form;
    // Null when the mode and editor theme fit no preset; all cards then stay unselected.
    const ThemePreset* match = ThemePreset::matching(v.theme, v.editorTheme);
    const auto& presets = ThemePreset::all();
    for (size_t i = 0; i < form.cardSelected.size() && i < presets.size(); ++i) {
        form.cardSelected[i] = match && presets[i].id == match->id;
    }
    form.fontSize = v.editorFontSize;
    form.fontSizeText = std::to_string(v.editorFontSize) + " px";
    form.typewriter = v.typewriter;
    form.spellCheck = v.spellCheck;
    form.sourceWordWrap = v.sourceWordWrap;
    form.showRemoteImages = v.showRemoteImages;
    form.autoSave = v.autoSave;
    form.delaySeconds = v.autoSaveDelay / 1000.0;
    form.delayText = delayText(v.autoSaveDelay);
    form.delayVisible = v.autoSave;
    form.encodingIndex = v.saveEncoding == "keep" ? 1 : 0;
    // Position 3 is "full", which remains selected when the stored width is not in the table.
    form.contentWidthIndex = 3;
    for (size_t i = 0; i < contentWidthValues.size(); ++i) {
        if (v.contentWidth == contentWidthValues[i]) form.contentWidthIndex = static_cast<int>(i);
    }
    form.keepHistory = v.keepHistory;
    form.historyInterval = v.historyInterval;
    form.historyIntervalText = std::to_string(v.historyInterval) + " 分钟";
    const auto& days = AppSettings::historyKeepDayChoices;
    // The item position is the distance from the start of the choices, so this relies on the
    // stored number being one of them. The size limit below works the same way.
    form.historyKeepIndex = static_cast<int>(std::find(std::begin(days), std::end(days), v.historyKeepDays) - std::begin(days));
    const auto& sizes = AppSettings::historyMaxMBChoices;
    form.historyMaxSizeIndex = static_cast<int>(std::find(std::begin(sizes), std::end(sizes), v.historyMaxMB) - std::begin(sizes));
    return form;
}

void SettingsWindowController::loadValues() {
    form_ = formFor(settings_->values());
    changed();
}

void SettingsWindowController::changed() {
    if (onFormChange) onFormChange();
}

// Changes a copy, so the store receives one finished, normalized record instead of a half-made
// change.
void SettingsWindowController::write(const std::function<void(AppSettings::Values&)>& change) {
    AppSettings::Values values = settings_->values();
    change(values);
    // A real change comes back through the listener and reloads the form.
    settings_->setValues(AppSettings::normalize(values));
}

void SettingsWindowController::fontSizeChanged(double value) {
    // lround() has no defined result for NaN or infinity, so these are dropped before rounding.
    if (!std::isfinite(value)) return;
    const int px = static_cast<int>(std::lround(value));
    write([px](AppSettings::Values& v) { v.editorFontSize = px; });
    // Read back from the store because normalize() may have altered the number, and a write that
    // changes nothing may not reload the form.
    form_.fontSize = settings_->values().editorFontSize;
    form_.fontSizeText = std::to_string(form_.fontSize) + " px";
    changed();
}

void SettingsWindowController::typewriterToggled(bool on) {
    // No form update is needed here: a changed value returns through the listener, which rebuilds
    // the whole form.
    write([on](AppSettings::Values& v) { v.typewriter = on; });
}

void SettingsWindowController::spellCheckToggled(bool on) {
    write([on](AppSettings::Values& v) { v.spellCheck = on; });
}

void SettingsWindowController::showRemoteImagesToggled(bool on) {
    write([on](AppSettings::Values& v) { v.showRemoteImages = on; });
}

void SettingsWindowController::sourceWordWrapToggled(bool on) {
    write([on](AppSettings::Values& v) { v.sourceWordWrap = on; });
}

void SettingsWindowController::autoSaveToggled(bool on) {
    write([on](AppSettings::Values& v) { v.autoSave = on; });
    form_.autoSave = settings_->values().autoSave;
    // Visibility follows the stored switch, so the delay row appears or goes as soon as autosave
    // is toggled.
    form_.delayVisible = form_.autoSave;
    changed();
}

void SettingsWindowController::delayChanged(double seconds) {
    if (!std::isfinite(seconds)) return;
    const long long ms = std::llround(seconds * 1000);
    // Accepts zero to one hour, wider than the slider's limits, and keeps the cast to int below in
    // range. A delay of 2.5 s is stored as 2500.
    if (ms < 0 || ms > 3600000) return;
    write([ms](AppSettings::Values& v) { v.autoSaveDelay = static_cast<int>(ms); });
    form_.delaySeconds = settings_->values().autoSaveDelay / 1000.0;
    form_.delayText = delayText(settings_->values().autoSaveDelay);
    changed();
}

void SettingsWindowController::encodingSelected(int index) {
    // Every index other than 1, including -1 for no selection, means UTF-8.
    write([index](AppSettings::Values& v) { v.saveEncoding = index == 1 ? "keep" : "utf-8"; });
}

void SettingsWindowController::contentWidthSelected(int index) {
    // An index outside the table is saved as "full", the same fallback formFor() shows.
    const bool known = index >= 0 && index < static_cast<int>(contentWidthValues.size());
    const std::string value = known ? contentWidthValues[static_cast<size_t>(index)] : "full";
    write([&value](AppSettings::Values& v) { v.contentWidth = value; });
}

void SettingsWindowController::presetClicked(size_t index) {
    const auto& presets = ThemePreset::all();
    if (index >= presets.size()) return;
    const ThemePreset& preset = presets[index];
    // The cards are marked before the write, so the click shows at once and also when the preset
    // was already in effect and the store has nothing to report.
    for (size_t i = 0; i < form_.cardSelected.size() && i < presets.size(); ++i) {
        form_.cardSelected[i] = presets[i].id == preset.id;
    }
    changed();
    write([&preset](AppSettings::Values& v) {
        v.theme = preset.theme;
        v.editorTheme = preset.editorTheme;
    });
}

void SettingsWindowController::keepHistoryToggled(bool on) {
    write([on](AppSettings::Values& v) { v.keepHistory = on; });
}

void SettingsWindowController::historyIntervalChanged(double minutes) {
    if (!std::isfinite(minutes)) return;
    const long value = std::lround(minutes);
    // Out-of-range minutes are ignored, not clamped: 5.4 is stored as 5, while 61 leaves the
    // setting alone.
    if (value < historyIntervalMin || value > historyIntervalMax) return;
    write([value](AppSettings::Values& v) { v.historyInterval = static_cast<int>(value); });
    form_.historyInterval = settings_->values().historyInterval;
    form_.historyIntervalText = std::to_string(form_.historyInterval) + " 分钟";
    changed();
}

void SettingsWindowController::historyKeepSelected(int index) {
    const auto& days = AppSettings::historyKeepDayChoices;
    // An index of -1 or past the end changes nothing, unlike the content width, which has a
    // fallback value.
    if (index < 0 || index >= static_cast<int>(std::size(days))) return;
    write([&](AppSettings::Values& v) { v.historyKeepDays = days[index]; });
}

void SettingsWindowController::historyMaxSizeSelected(int index) {
    const auto& sizes = AppSettings::historyMaxMBChoices;
    if (index < 0 || index >= static_cast<int>(std::size(sizes))) return;
    write([&](AppSettings::Values& v) { v.historyMaxMB = sizes[index]; });
}

void SettingsWindowController::clearHistoryClicked() {
    if (!dialogs || !clearHistory) return;
    AlertRequest alert{"清除全部版本历史？", "所有文档的早先版本都将被删除，且无法恢复。", {"清除", "取消"},
                       AlertStyle::Warning};
    // The callback owns copies of the clear function and the dialogs instead of capturing this, so
    // it can still run if the controller is gone when the answer arrives.
    dialogs->alert(alert, [clear = clearHistory, dialogs = dialogs](int button) {
        // Button numbers follow the order in the request: 0 is "清除", and any other answer leaves
        // the history untouched.
        if (button != 0) return;
        if (!clear()) {
            dialogs->alert(AlertRequest{"无法清除版本历史", "", {"好"}, AlertStyle::Warning}, [](int) {});
        }
    });
}

} // namespace kestro
