#include "settings/SettingsWindowController.h"

#include "settings/ThemePreset.h"

#include <cmath>

namespace kestro {

namespace {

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

SettingsWindowController::SettingsWindowController(std::shared_ptr<AppSettings> settings)
    : settings_(settings ? std::move(settings) : std::make_shared<AppSettings>(nullptr)) {
    // Changes made elsewhere (the font commands, another window) show at once.
    listener_ = settings_->addListener([this](const AppSettings::Values&) { loadValues(); });
    form_ = formFor(settings_->values());
}

SettingsWindowController::~SettingsWindowController() { settings_->removeListener(listener_); }

std::string SettingsWindowController::delayText(int milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " 秒";
    // One decimal, with a point whatever the user's locale.
    const long tenths = std::lround(milliseconds / 100.0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " 秒";
}

SettingsForm SettingsWindowController::formFor(const AppSettings::Values& v) {
    SettingsForm form;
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
    form.contentWidthIndex = 3;
    for (size_t i = 0; i < contentWidthValues.size(); ++i) {
        if (v.contentWidth == contentWidthValues[i]) form.contentWidthIndex = static_cast<int>(i);
    }
    return form;
}

void SettingsWindowController::loadValues() {
    form_ = formFor(settings_->values());
    changed();
}

void SettingsWindowController::changed() {
    if (onFormChange) onFormChange();
}

void SettingsWindowController::write(const std::function<void(AppSettings::Values&)>& change) {
    AppSettings::Values values = settings_->values();
    change(values);
    // A real change comes back through the listener and reloads the form.
    settings_->setValues(AppSettings::normalize(values));
}

void SettingsWindowController::fontSizeChanged(double value) {
    if (!std::isfinite(value)) return;
    const int px = static_cast<int>(std::lround(value));
    write([px](AppSettings::Values& v) { v.editorFontSize = px; });
    form_.fontSize = settings_->values().editorFontSize;
    form_.fontSizeText = std::to_string(form_.fontSize) + " px";
    changed();
}

void SettingsWindowController::typewriterToggled(bool on) {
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
    form_.delayVisible = form_.autoSave;
    changed();
}

void SettingsWindowController::delayChanged(double seconds) {
    if (!std::isfinite(seconds)) return;
    const long long ms = std::llround(seconds * 1000);
    if (ms < 0 || ms > 3600000) return;
    write([ms](AppSettings::Values& v) { v.autoSaveDelay = static_cast<int>(ms); });
    form_.delaySeconds = settings_->values().autoSaveDelay / 1000.0;
    form_.delayText = delayText(settings_->values().autoSaveDelay);
    changed();
}

void SettingsWindowController::encodingSelected(int index) {
    write([index](AppSettings::Values& v) { v.saveEncoding = index == 1 ? "keep" : "utf-8"; });
}

void SettingsWindowController::contentWidthSelected(int index) {
    const bool known = index >= 0 && index < static_cast<int>(contentWidthValues.size());
    const std::string value = known ? contentWidthValues[static_cast<size_t>(index)] : "full";
    write([&value](AppSettings::Values& v) { v.contentWidth = value; });
}

void SettingsWindowController::presetClicked(size_t index) {
    const auto& presets = ThemePreset::all();
    if (index >= presets.size()) return;
    const ThemePreset& preset = presets[index];
    for (size_t i = 0; i < form_.cardSelected.size() && i < presets.size(); ++i) {
        form_.cardSelected[i] = presets[i].id == preset.id;
    }
    changed();
    write([&preset](AppSettings::Values& v) {
        v.theme = preset.theme;
        v.editorTheme = preset.editorTheme;
    });
}

} // namespace kestro
