/*
 * Turns menu, toolbar and keyboard commands into messages for the page, or into changed settings.
 * Formatting, find, transforms, undo and redo go straight to the editor, while font size,
 * typewriter mode and theme presets are read from the settings, changed and stored back
 * normalized. Links and pictures first need an answer from a dialog, and their callbacks hold this
 * object weakly because it may be gone by then. Pasted pictures are stored relative to the
 * document's folder before the page is told to show them.
 */
#include "workflows/EditorCommands.h"

#include "model/FilePath.h"
#include "model/LocalImageAccess.h"
#include "platform/Desktop.h"

#include "platform/Dialogs.h"
#include "settings/AppSettings.h"
#include "settings/ThemeController.h"
#include "settings/ThemePreset.h"
#include "workflows/PastedImages.h"
#include "workflows/WindowContext.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace kestro {

EditorCommands::EditorCommands(std::shared_ptr<WindowContext> context) : ctx_(std::move(context)) {}

namespace {

// An empty string counts as blank, because all_of is true over an empty range.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// For "  a b\n" first is 2 and last is 4, so substr(2, 3) gives "a b" with the inner space kept. A
// string of whitespace alone has no first position and gives an empty result.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

// Only "image" and "link" take a detour through a dialog. Every other non-empty id is passed to
// the page unchecked, with an empty object as its arguments.
void EditorCommands::formatAction(const std::string& id) {
    if (id.empty()) return;
    if (id == "image") {
        pickImageAndInsert();
        return;
    }
    if (id != "link") {
        ctx_->editor->format(id, nlohmann::json::object());
        return;
    }
    PromptRequest request;
    request.message = "插入链接";
    request.placeholder = "https://";
    std::weak_ptr<EditorCommands> weak = weak_from_this();
    ctx_->deps.dialogs->prompt(request, [weak](std::optional<std::string> answer) {
        auto self = weak.lock();
        // A cancelled prompt has no answer, and a blank one is treated the same way: the page
        // receives nothing.
        if (!self || !answer || isBlank(*answer)) return;
        self->ctx_->editor->format("link", {{"href", trimmed(*answer)}});
    });
}

void EditorCommands::findAction(const std::string& action) {
    if (action.empty()) return;
    // Only the action differs between find commands; the remaining fields carry empty or false
    // values.
    ctx_->editor->send({{"type", "find"},
                   {"action", action},
                   {"query", ""},
                   {"replacement", ""},
                   {"caseSensitive", false},
                   {"wholeWord", false}});
}

void EditorCommands::toggleSourceMode() {
    // The flag is flipped before sending, so the message carries the new state: from false, the
    // page gets "on": true.
    ctx_->sourceMode = !ctx_->sourceMode;
    ctx_->editor->send({{"type", "toggleSourceMode"}, {"on", ctx_->sourceMode}});
}

void EditorCommands::toggleTypewriter() {
    auto values = ctx_->settings->values();
    values.typewriter = !values.typewriter;
    // The settings listener sends the page its runtime settings.
    ctx_->settings->setValues(AppSettings::normalize(values));
}

void EditorCommands::transformText(const std::string& op) {
    if (op.empty()) return;
    ctx_->editor->send({{"type", "transformText"}, {"op", op}});
}

// The limits are applied by the callers, not here. The explicit message at the end goes out even
// when the stored size did not change.
void EditorCommands::setFontSize(int px) {
    auto values = ctx_->settings->values();
    values.editorFontSize = px;
    // A real change reaches the settings listener, which sends the runtime
    // settings (one "setFontSize" among them).
    ctx_->settings->setValues(AppSettings::normalize(values));
    ctx_->editor->send({{"type", "setFontSize"}, {"px", px}});
}

void EditorCommands::makeFontLarger() {
    // At 27 this gives 28, and at 28 min(29, 28) stays 28, so repeated presses stop at the limit.
    setFontSize(std::min(ctx_->settings->values().editorFontSize + 1, maxFontSize));
}

void EditorCommands::makeFontSmaller() {
    setFontSize(std::max(ctx_->settings->values().editorFontSize - 1, minFontSize));
}

void EditorCommands::resetFontSize() { setFontSize(defaultFontSize); }

// An unknown id leaves settings and theme untouched. The new values are stored before the theme
// controller is asked to apply.
void EditorCommands::applyThemePreset(const std::string& id) {
    const ThemePreset* preset = ThemePreset::preset(id);
    if (!preset) return;
    auto values = ctx_->settings->values();
    values.theme = preset->theme;
    values.editorTheme = preset->editorTheme;
    ctx_->settings->setValues(AppSettings::normalize(values));
    ctx_->theme->apply();
}

void EditorCommands::undoInEditor() { ctx_->editor->send({{"type", "undo"}}); }

void EditorCommands::redoInEditor() { ctx_->editor->send({{"type", "redo"}}); }

void EditorCommands::importPastedImages(const std::vector<EditorViewController::PastedImage>& items) {
    auto doc = ctx_->activeDocument();
    if (!doc || doc->format().mode != ViewMode::markdown) return;
    // The storage folder is derived from the document's path, so a document without one can take
    // no pasted picture; the user is told to save first.
    if (!doc->url()) {
        if (ctx_->deps.dialogs) {
            ctx_->deps.dialogs->alert(AlertRequest{"请先保存文档后再插入图片",
                                                   "粘贴的图片需要保存到文档同目录的 assets/ 文件夹。", {"好"},
                                                   AlertStyle::Warning},
                                      [](int) {});
        }
        return;
    }
    const std::string docDir = FilePath::parent(*doc->url());
    for (const auto& item : items) {
        auto stored = PastedImages::store(item, docDir);
        if (stored.error) {
            // Each picture fails on its own and the loop goes on with the next. An error with an
            // empty text skips the picture without a message.
            if (!stored.error->empty()) ctx_->presentError(*stored.error);
            continue;
        }
        ctx_->editor->format("image", {{"src", stored.src}, {"alt", stored.alt}});
    }
}

void EditorCommands::pickImageAndInsert() {
    auto doc = ctx_->activeDocument();
    if (!doc || !ctx_->deps.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择图片";
    panel.chooseFiles = true;
    panel.allowsMultiple = false;
    panel.extensions = {"png", "jpg", "jpeg", "gif", "webp"};
    ctx_->deps.dialogs->openPanel(panel, weakly([](EditorCommands& self, std::vector<std::string> paths) {
        // The active document is asked for again, since another may have been shown while the
        // panel was open. The picture's reference is built for the one active now.
        auto doc = self.ctx_->activeDocument();
        if (paths.empty() || !doc) return;
        std::string base;
        if (doc->url()) {
            base = FilePath::parent(*doc->url());
        } else if (char* cwd = ::getcwd(nullptr, 0)) {
            base = cwd;
            std::free(cwd);
        }
        // The user chose this picture: it may show wherever it lies.
        LocalImageAccess::shared().allowFile(paths.front());
        self.ctx_->editor->format("image", {{"src", PastedImages::reference(paths.front(), base)}});
    }));
}

void EditorCommands::openExternal(const std::string& url) {
    if (ctx_->deps.desktop) ctx_->deps.desktop->openURL(PastedImages::safeExternalURL(url));
}

// Commands without an argument use the first handler slot. "format" and "transform" use the
// second, which receives the id or operation as a string.
std::vector<ActionOf<EditorCommands>> EditorCommands::actions() {
    return {
        {"find", "", [](EditorCommands& w) { w.findAction("find"); }, {}},
        {"find-next", "", [](EditorCommands& w) { w.findAction("next"); }, {}},
        {"find-previous", "", [](EditorCommands& w) { w.findAction("prev"); }, {}},
        {"replace", "", [](EditorCommands& w) { w.findAction("replace"); }, {}},
        {"toggle-source-mode", "", [](EditorCommands& w) { w.toggleSourceMode(); }, {}},
        {"toggle-typewriter", "", [](EditorCommands& w) { w.toggleTypewriter(); }, {}},
        {"font-larger", "", [](EditorCommands& w) { w.makeFontLarger(); }, {}},
        {"font-smaller", "", [](EditorCommands& w) { w.makeFontSmaller(); }, {}},
        {"font-reset", "", [](EditorCommands& w) { w.resetFontSize(); }, {}},
        {"insert-image", "", [](EditorCommands& w) { w.formatAction("image"); }, {}},
        {"insert-link", "", [](EditorCommands& w) { w.formatAction("link"); }, {}},
        {"format", "", {}, [](EditorCommands& w, const std::string& id) { w.formatAction(id); }},
        {"transform", "", {}, [](EditorCommands& w, const std::string& op) { w.transformText(op); }},
    };
}

} // namespace kestro
