/*
 * Carries out editor commands by sending JSON messages, keyed by "type", through editor_. Font
 * size and theme presets are also settings, so they go through a copy of the current values, are
 * normalized and then stored. The link command is the asynchronous one here: it waits for a prompt
 * and formats only once an answer arrives.
 */
#include "window/MainWindowController.h"

#include "platform/Dialogs.h"
#include "settings/AppSettings.h"
#include "settings/ThemeController.h"
#include "settings/ThemePreset.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kestro {

namespace {

// True for an empty string too. It tests the same four characters that trimmed() strips, so text
// that passes this check still has content after trimming.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

// The ids "image" and "link" need input from the user first; other non-empty ids go straight to
// the editor with no attributes.
void MainWindowController::formatAction(const std::string& id) {
    if (id.empty()) return;
    if (id == "image") {
        pickImageAndInsert();
        return;
    }
    if (id != "link") {
        editor_->format(id, nlohmann::json::object());
        return;
    }
    PromptRequest request;
    request.message = "插入链接";
    request.placeholder = "https://";
    // The prompt may be answered after the controller is gone, so the callback holds a weak
    // pointer and does nothing then.
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    deps_.dialogs->prompt(request, [weak](std::optional<std::string> answer) {
        auto self = weak.lock();
        if (!self || !answer || isBlank(*answer)) return;
        self->editor_->format("link", {{"href", trimmed(*answer)}});
    });
}

void MainWindowController::findAction(const std::string& action) {
    if (action.empty()) return;
    editor_->send({{"type", "find"},
                   {"action", action},
                   {"query", ""},
                   {"replacement", ""},
                   {"caseSensitive", false},
                   {"wholeWord", false}});
}

void MainWindowController::openCommandPalette() { editor_->send({{"type", "openPalette"}}); }

void MainWindowController::toggleSourceMode() {
    // The new state is sent as an explicit on/off value, so the message does not depend on what
    // the page had before.
    sourceModeActive_ = !sourceModeActive_;
    editor_->send({{"type", "toggleSourceMode"}, {"on", sourceModeActive_}});
}

void MainWindowController::transformText(const std::string& op) {
    if (op.empty()) return;
    editor_->send({{"type", "transformText"}, {"op", op}});
}

void MainWindowController::setFontSize(int px) {
    auto values = settings_->values();
    values.editorFontSize = px;
    // A real change reaches the settings listener, which sends the runtime
    // settings (one "setFontSize" among them).
    settings_->setValues(AppSettings::normalize(values));
    // Sent directly as well, so the page gets the size even when the stored value did not change.
    editor_->send({{"type", "setFontSize"}, {"px", px}});
}

void MainWindowController::makeFontLarger() {
    // At maxFontSize the sum is cut back to maxFontSize, and the same size is sent again.
    setFontSize(std::min(settings_->values().editorFontSize + 1, maxFontSize));
}

void MainWindowController::makeFontSmaller() {
    setFontSize(std::max(settings_->values().editorFontSize - 1, minFontSize));
}

void MainWindowController::resetFontSize() { setFontSize(defaultFontSize); }

void MainWindowController::applyThemePreset(const std::string& id) {
    const ThemePreset* preset = ThemePreset::preset(id);
    // An unknown id leaves the settings and the current theme untouched.
    if (!preset) return;
    auto values = settings_->values();
    values.theme = preset->theme;
    values.editorTheme = preset->editorTheme;
    settings_->setValues(AppSettings::normalize(values));
    themeController_->apply();
}

void MainWindowController::undoInEditor() { editor_->send({{"type", "undo"}}); }

void MainWindowController::redoInEditor() { editor_->send({{"type", "redo"}}); }

// Null entries are skipped and an empty list gives false. It reads the state held by the documents
// and does not ask the page for newer text.
bool MainWindowController::hasUnsavedChanges() const {
    return std::any_of(openFilesModel_.documents.begin(), openFilesModel_.documents.end(),
                       [](const auto& doc) { return doc && doc->isDirty(); });
}

} // namespace kestro
