/*
 * Registers the document, workspace, recent-file and draft commands as application actions. Most
 * go through add or addWithString, which find the window and hand its controller to the lambda, so
 * these lambdas need no null check. The sidebar toggle is a method of the window itself and so
 * uses addPlain with its own lookup.
 */
#include "app/Actions.h"

#include "window/MainWindow.h"
#include "window/MainWindowController.h"

namespace kestro {

void installFileActions(const ActionContext& c) {
    c.add("save", "<Primary>s", [](MainWindowController& w) { w.saveDocument(); });
    c.add("save-as", "<Primary><Shift>s", [](MainWindowController& w) { w.saveDocumentAs(); });
    c.add("new", "<Primary>n", [](MainWindowController& w) { w.newDocument(); });
    c.add("open", "<Primary>o", [](MainWindowController& w) { w.openDocument(); });
    c.add("open-folder", "<Primary><Shift>o", [](MainWindowController& w) { w.openWorkspacePanel(); });
    c.add("close-workspace", "", [](MainWindowController& w) { w.closeWorkspace(); });
    c.add("reload-from-disk", "", [](MainWindowController& w) { w.reloadFromDisk(); });
    // The encoding name is the action's string parameter and is passed on unchanged; addWithString
    // takes no accelerator, since a key press alone would carry no string.
    c.addWithString("reopen-with-encoding",
                    [](MainWindowController& w, const std::string& name) { w.reopenWithEncoding(name); });
    c.add("reveal-active", "", [](MainWindowController& w) { w.revealInFinder(); });
    c.add("close-document", "<Primary>w", [](MainWindowController& w) { w.closeActiveDocument(); });
    c.add("close-window", "<Primary><Shift>w", [](MainWindowController& w) { w.windowShouldClose(); });
    // "grave" is GDK's name for the backtick key.
    c.add("toggle-terminal", "<Primary>grave", [](MainWindowController& w) { w.toggleTerminal(); });
    c.add("clear-recent", "", [](MainWindowController& w) { w.clearRecentDocuments(); });
    c.addWithString("open-recent", [](MainWindowController& w, const std::string& path) { w.openRecent(path); });
    c.addWithString("open-draft", [](MainWindowController& w, const std::string& id) { w.openDraft(id); });
    c.addWithString("delete-draft", [](MainWindowController& w, const std::string& id) { w.deleteDraft(id); });
    auto windowOf = c.window;
    c.addPlain("toggle-sidebar", "<Primary>backslash", [windowOf] {
        // addPlain does no window check, so the null case is handled here.
        if (auto* w = windowOf()) w->toggleSidebar();
    });
}

} // namespace kestro
