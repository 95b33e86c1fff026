/*
 * Carries the window's state out to the title bar, sidebar, status bar, editor page and terminal.
 * Nearly all it shows is read from the shared context at the moment of the call, so callers change
 * the context first and refresh afterwards. Frequent edits go through one restartable timer, while
 * a change of the open documents refreshes at once. The window and sidebar may be missing and are
 * checked; the editor and terminal must be set before the methods that use them run.
 */
#include "workflows/WindowChrome.h"

#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "platform/Appearance.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"
#include "settings/EditorThemeDef.h"
#include "settings/ThemeController.h"
#include "sidebar/SidebarHost.h"
#include "terminal/TerminalViewController.h"
#include "workflows/WindowContext.h"
#include "workflows/WindowView.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace kestro {

WindowChrome::WindowChrome(std::shared_ptr<WindowContext> context) : ctx_(std::move(context)) {}

WindowChrome::~WindowChrome() {
    // The callback holds this object weakly and would do nothing anyway; cancelling also takes the
    // useless task off the queue.
    if (sidebarRefresh_) sidebarRefresh_->cancel();
}

// The subtitle is the file's folder, with the home folder shortened to "~". A document without a
// file has an empty subtitle, and no document at all gives the bare program name.
void WindowChrome::refreshWindowTitle(const std::shared_ptr<OpenDocument>& doc) {
    auto& view = ctx_->view;
    if (!view) return;
    if (!doc) {
        view->setTitle("Kestro", "", false);
        return;
    }
    std::string subtitle;
    if (doc->url()) {
        subtitle = FilePath::parent(*doc->url());
        const std::string home = [] {
            const char* h = std::getenv("HOME");
            return h && *h ? FilePath::standardized(h) : std::string();
        }();
        // With HOME as /home/ann, /home/ann/notes becomes "~/notes". The slash added to the prefix
        // keeps /home/anna from matching. A home of "/" is left out, or the root folder would show
        // as "~".
        if (!home.empty() && home != "/") {
            if (subtitle == home) {
                subtitle = "~";
            } else if (subtitle.rfind(home + "/", 0) == 0) {
                subtitle = "~" + subtitle.substr(home.size());
            }
        }
    }
    view->setTitle(doc->displayName(), subtitle, doc->isDirty());
}

// The reload comes before the selection, so that a document just added has its row by then.
void WindowChrome::refreshAfterDocumentSetChange() {
    auto active = ctx_->activeDocument();
    if (auto& sidebar = ctx_->sidebar) {
        sidebar->reloadDataPreservingState();
        if (active) sidebar->select(active);
    }
    refreshWindowTitle(active);
}

// Each call starts the wait again: reports at 0 and 300 ms lead to one refresh at 700 ms. The
// active document is looked up when the timer fires, since it may have changed during the wait.
void WindowChrome::scheduleSidebarDirtyRefresh() {
    if (sidebarRefresh_) sidebarRefresh_->cancel();
    sidebarRefresh_ = ctx_->deps.queue->after(sidebarRefreshDelayMs, weakly([](WindowChrome& self) {
        self.sidebarRefresh_.reset();
        auto active = self.ctx_->activeDocument();
        if (auto& sidebar = self.ctx_->sidebar) {
            sidebar->reloadOpenFilesAndOutline();
            if (active) sidebar->select(active);
        }
        self.refreshWindowTitle(active);
    }));
}

// Counts and mode come from the context, only the encoding from doc, so doc should be the one
// those counts belong to. Null leaves the bar as it was.
void WindowChrome::showStatus(const std::shared_ptr<OpenDocument>& doc) {
    if (doc) ctx_->editor->statusView().update(ctx_->shownStats, doc->encoding(), ctx_->sourceMode);
}

void WindowChrome::applyPalette(const Palette& palette) {
    ctx_->editor->setTheme(palette);
    ctx_->terminal->applyTheme(palette.dark);
    if (auto& view = ctx_->view) {
        view->setDarkBackground(palette.dark);
        view->applyChromePalette(palette);
    }
}

void WindowChrome::sendRuntimeSettings() {
    const auto& v = ctx_->settings->values();
    auto& editor = *ctx_->editor;
    editor.send({{"type", "setFontSize"}, {"px", v.editorFontSize}});
    editor.send({{"type", "setTypewriter"}, {"on", v.typewriter}});
    editor.send({{"type", "setSpellCheck"}, {"on", v.spellCheck}});
    editor.send({{"type", "setSourceWordWrap"}, {"on", v.sourceWordWrap}});
    editor.send({{"type", "setContentWidth"}, {"key", v.contentWidth}});
    editor.send({{"type", "setRemoteImages"}, {"on", v.showRemoteImages}});
}

void WindowChrome::applySettings() {
    sendRuntimeSettings();
    ctx_->theme->apply();
}

// Sets the theme on the page alone; window and terminal keep their colours. A theme name without a
// definition falls back to the semantic palette, and without an appearance source the light
// variant is used.
void WindowChrome::applyEditorRuntimeSettings() {
    sendRuntimeSettings();
    const bool dark = ctx_->deps.appearance && ctx_->deps.appearance->isDark();
    Palette palette;
    if (const EditorThemeDef* theme = EditorThemeDef::def(ctx_->settings->values().editorTheme)) {
        palette = Palette{dark, theme->id, dark ? theme->dark : theme->light};
    } else {
        palette = ThemeController::semanticPalette(dark);
    }
    ctx_->editor->setTheme(palette);
}

void WindowChrome::ensureTerminalLoaded() {
    // The page is loaded once, on first need. Without a web view the flag stays false, so a later
    // call can still load it.
    if (terminalLoaded_ || !ctx_->deps.terminalWebView) return;
    terminalLoaded_ = true;
    auto pages = ctx_->deps.pageLocator ? ctx_->deps.pageLocator() : EditorViewController::webResourcesBaseURL();
    ctx_->terminal->loadView(ctx_->deps.terminalWebView, pages);
}

void WindowChrome::toggleTerminal() {
    auto& view = ctx_->view;
    if (!view) return;
    ensureTerminalLoaded();
    // The view alone knows whether the pane is visible; no second flag is kept here that could
    // disagree with it.
    const bool show = !view->isTerminalVisible();
    // The shell's folder is the workspace root if there is one, else the folder of the active
    // document's file, else left unset for the terminal to decide.
    std::optional<std::string> cwd;
    if (ctx_->workspace->rootURL()) {
        cwd = *ctx_->workspace->rootURL();
    } else if (auto doc = ctx_->activeDocument(); doc && doc->url()) {
        cwd = FilePath::parent(*doc->url());
    }
    ctx_->terminal->setVisible(show, cwd);
    view->setTerminalVisible(show);
    // The keyboard follows: into the shell that was just shown, back to the
    // text when it goes.
    if (show) view->focusTerminal();
    else view->focusEditor();
}

std::vector<ActionOf<WindowChrome>> WindowChrome::actions() {
    return {
        {"toggle-terminal", "<Primary>grave", [](WindowChrome& w) { w.toggleTerminal(); }, {}},
    };
}

} // namespace kestro
