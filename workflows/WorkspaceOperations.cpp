/*
 * Changes the workspace folder and its items on disk, then brings the open documents, sidebar,
 * kept versions and saved session into line. Panels, prompts and alerts answer later through
 * callbacks, so the work continues in those callbacks and not after the call that asked. Rename
 * and trash share one order: pending saves are settled, a version is kept, the disk is changed,
 * the tree is refreshed, and only then are open documents dealt with. An error from the disk step
 * is presented and ends the operation before the tree or any document is touched.
 */
#include "workflows/WorkspaceOperations.h"

#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DocumentCloser.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DocumentSaver.h"
#include "workflows/OutsideChanges.h"
#include "workflows/PageHandoff.h"
#include "history/HistoryDatabase.h"
#include "workflows/SessionKeeper.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowContext.h"

namespace kestro {

namespace {

// Whether path is base or lies inside it (both standardized).
bool isSameOrInside(const std::string& path, const std::string& base) {
    // A shared prefix is not enough: "/a/bc" starts with "/a/b", but the byte after the prefix is
    // 'c' and not a slash, so it lies outside. The root needs its own case because its slash is
    // already part of the prefix.
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            (base == "/" || path[base.size()] == '/'));
}

} // namespace

// Only versions may be null; the other parts are used without a check and must be supplied.
WorkspaceOperations::WorkspaceOperations(std::shared_ptr<WindowContext> context, Parts parts)
    : ctx_(std::move(context)), parts_(std::move(parts)) {}

// With persist false the workspace is shown but the session is not written; the folder panel and
// openPaths both pass true.
void WorkspaceOperations::openWorkspace(const std::string& url, bool persist) {
    parts_.opener->showWorkspace(url);
    if (persist) parts_.session->persistSession();
}

void WorkspaceOperations::openWorkspacePanel() {
    if (!ctx_->deps.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择要作为工作区打开的文件夹";
    panel.chooseFiles = false;
    panel.chooseDirectories = true;
    panel.allowsMultiple = false;
    ctx_->deps.dialogs->openPanel(panel, weakly([](WorkspaceOperations& self, std::vector<std::string> paths) {
        if (!paths.empty()) self.openWorkspace(paths.front(), true);
    }));
}

// With no workspace open this returns early, so neither the chrome nor the session is touched. The
// session is written last, when the workspace is already closed.
void WorkspaceOperations::closeWorkspace() {
    if (!ctx_->workspace->isOpen()) return;
    ctx_->workspace->close();
    parts_.chrome->refreshAfterDocumentSetChange();
    parts_.session->persistSession();
}

// Folders are opened as they are met, so with two of them the later one is shown last. Everything
// that is not a directory is gathered and opened in one call afterwards.
void WorkspaceOperations::openPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        if (FilePath::isDirectory(path)) {
            openWorkspace(path, true);
        } else {
            files.push_back(path);
        }
    }
    if (!files.empty()) parts_.opener->openFiles(files);
}

void WorkspaceOperations::promptForNewItem(
    const std::string& folder, const std::string& message, const std::string& placeholder,
    std::function<void(WorkspaceOperations&, const std::string&, const std::string&)> create) {
    if (!ctx_->deps.dialogs) return;
    PromptRequest prompt;
    prompt.message = message;
    prompt.placeholder = placeholder;
    ctx_->deps.dialogs->prompt(prompt, weakly([folder, create](WorkspaceOperations& self, std::optional<std::string> name) {
        // Only a missing name stops here. An empty string counts as a name and is passed on to
        // create.
        if (name) create(self, folder, *name);
    }));
}

void WorkspaceOperations::createFilePrompt(const std::string& folder) {
    promptForNewItem(folder, "新建文件", "文件名（默认 .md）",
                     [](WorkspaceOperations& self, const std::string& folder, const std::string& name) {
                         std::string created;
                         try {
                             created = FileEngine::createFile(folder, name);
                         } catch (const std::exception& error) {
                             self.ctx_->presentError(error.what());
                             return;
                         }
                         Log::info("[workspace] 新建文件 %@", created);
                         self.ctx_->workspace->rescan();
                         // Opens the path createFile returned, not folder plus name, since the
                         // engine has the final say on the file's name.
                         self.parts_.opener->openFile(created);
                     });
}

void WorkspaceOperations::createFolderPrompt(const std::string& folder) {
    promptForNewItem(folder, "新建文件夹", "文件夹名",
                     [](WorkspaceOperations& self, const std::string& folder, const std::string& name) {
                         try {
                             // The folder is made while the log arguments are evaluated, so
                             // removing this log line would remove the creation too.
                             Log::info("[workspace] 新建文件夹 %@", FileEngine::createFolder(folder, name));
                         } catch (const std::exception& error) {
                             self.ctx_->presentError(error.what());
                             return;
                         }
                         self.ctx_->workspace->rescan();
                     });
}

// Renames on disk first, then walks the open documents and moves those at or below the old path.
// Later steps use the path the engine returned, not newName.
void WorkspaceOperations::renameItem(const std::string& url, const std::string& newName) {
    auto& ctx = *ctx_;
    // An autosave still writing would put the file back under its old name;
    // one still waiting for the page's text must not write at all.
    parts_.saver->settleBackgroundWrite();
    parts_.saver->retireWaitingAutoSave();
    // Kept while the item still has its old path. An unchanged name needs no version.
    if (parts_.versions && FilePath::lastComponent(url) != newName)
        parts_.versions->beforeFileOperation(url, HistoryReason::beforeRename);
    std::string newURL;
    try {
        newURL = FileEngine::rename(url, newName);
    } catch (const std::exception& error) {
        ctx.presentError(error.what());
        return;
    }
    const std::string oldPath = FilePath::standardized(url);
    const std::string newPath = FilePath::standardized(newURL);
    // Nothing moved, so no document, tree or session needs to follow.
    if (oldPath == newPath) return;
    Log::info("[workspace] 重命名 %@ → %@", url, newURL);
    if (parts_.versions) parts_.versions->moved(oldPath, newPath);

    const auto& root = ctx.workspace->rootURL();
    if (root && FilePath::standardized(*root) == oldPath) {
        // The workspace itself: tree, watching and signature start over at the new name.
        ctx.workspace->open(newURL);
        if (ctx.sidebar) ctx.sidebar->expandWorkspaceRoot();
    } else {
        ctx.workspace->rescan();
    }

    // Walks a copy of the list, so the loop stays valid if a call in its body changes the open
    // documents.
    for (const auto& doc : std::vector<std::shared_ptr<OpenDocument>>(ctx.openFiles.documents)) {
        if (!doc->url()) continue;
        const std::string path = FilePath::standardized(*doc->url());
        if (!isSameOrInside(path, oldPath)) continue;
        // Renaming /w/a to /w/b turns /w/a/x.md into /w/b plus "/x.md". For the renamed item
        // itself the suffix is empty and the candidate is newPath.
        const std::string candidate = newPath + path.substr(oldPath.size());
        if (!FileEngine::stamp(candidate)) continue;  // not where the rename put it: left as it is
        // Asked before moveTo, because afterwards the document's url is the new path, which the
        // watcher has not been given yet.
        const bool watched = ctx.isWatched(doc->url());
        auto newFormat = FormatRegistry::describe(FilePath::extension(candidate));
        const bool formatChanged = !(newFormat == doc->format());
        doc->moveTo(candidate, std::move(newFormat));
        if (watched) ctx.watcher->watch(candidate);
        if (formatChanged && ctx.isActive(doc) && ctx.isShown(doc)) {
            // The view mode follows the new extension; the page's latest text comes along.
            parts_.handoff->withFreshText(doc, std::nullopt, weakly([doc](WorkspaceOperations& self) {
                // The page's text arrives later, and another document may have become active by
                // then; loading this one would displace it.
                if (self.ctx_->isActive(doc)) self.parts_.handoff->loadIntoEditor(doc);
            }));
        }
    }
    auto active = ctx.activeDocument();
    if (active) parts_.chrome->refreshWindowTitle(active);
    if (ctx.sidebar) {
        ctx.sidebar->reloadOpenFilesAndOutline();
        if (active) ctx.sidebar->select(active);
    }
    // Written after the moves, so the session is saved with the documents at their new paths.
    parts_.session->persistSession();
}

void WorkspaceOperations::deleteItem(const std::string& url) {
    if (!ctx_->deps.dialogs) return;
    AlertRequest alert{"将「" + FilePath::lastComponent(url) + "」移到废纸篓？", "", {"移到废纸篓", "取消"},
                       AlertStyle::Warning};
    ctx_->deps.dialogs->alert(alert, weakly([url](WorkspaceOperations& self, int button) {
        // Buttons are numbered in the order of the labels above, so 0 is the one that moves to the
        // trash; any other answer leaves the item alone.
        if (button == 0) self.trashConfirmed(url);
    }));
}

void WorkspaceOperations::trashConfirmed(const std::string& url) {
    auto& ctx = *ctx_;
    parts_.saver->settleBackgroundWrite();   // nor may it bring back a file just trashed
    parts_.saver->retireWaitingAutoSave();  // nor one still waiting for the page's text
    const std::string itemPath = FilePath::standardized(url);
    const auto& watched = ctx.watcher->watchedURL();
    // Only when the watched file goes with it: otherwise a real outside change
    // in the next moments would be taken for ours.
    const bool takesWatched = watched && isSameOrInside(FilePath::standardized(*watched), itemPath);
    if (takesWatched) ctx.watcher->markSelfWrite();
    // The version has to be taken before the trash call, while the item is still at its path.
    if (parts_.versions) parts_.versions->beforeFileOperation(url, HistoryReason::beforeTrash);
    try {
        FileEngine::trash(url);
    } catch (const std::exception& error) {
        Log::info("[workspace] 无法移到废纸篓 %@: %@", url, std::string(error.what()));
        ctx.presentError(error.what());
        return;
    }
    Log::info("[workspace] 已移到废纸篓 %@", url);
    ctx.workspace->rescan();

    std::shared_ptr<OpenDocument> exact;
    std::vector<std::shared_ptr<OpenDocument>> inside;
    // This loop only sorts the documents. It walks the live list, so alerts and closing wait until
    // it has ended.
    for (const auto& doc : ctx.openFiles.documents) {
        if (!doc->url()) continue;
        const std::string path = FilePath::standardized(*doc->url());
        if (path == itemPath) {
            exact = doc;
        } else if (isSameOrInside(path, itemPath)) {
            inside.push_back(doc);
        }
    }
    // Documents of a trashed folder stay open with their text; the user is told
    // their files are gone, so a save elsewhere is the way out.
    for (const auto& doc : inside) {
        // The stamp describes a file that is no longer there, so it is dropped before the user is
        // asked.
        doc->forgetDiskStamp();
        parts_.outside->presentDeletedAlert(doc);
    }
    if (!exact) return;
    if (ctx.isActive(exact)) {
        // The token marks this transition. If another one begins while the page is answering, the
        // generation no longer matches and the callback leaves the document alone, as it does when
        // the document was closed meanwhile.
        const uint64_t token = parts_.handoff->beginTransition();
        parts_.handoff->withFreshText(exact, token, weakly([token, exact](WorkspaceOperations& self) {
            if (self.ctx_->transitions.generation() != token || !self.ctx_->isOpen(exact)) return;
            // Keystrokes the page had not reported yet are kept too.
            if (self.parts_.versions) self.parts_.versions->keep(exact, HistoryReason::beforeTrash);
            self.parts_.closer->finishClose(exact, true);
        }));
    } else {
        // A document that is not active is closed without asking the page for its text.
        parts_.closer->finishClose(exact, true);
    }
}

void WorkspaceOperations::revealItem(const std::string& url) {
    if (!url.empty() && ctx_->deps.desktop) ctx_->deps.desktop->reveal(url);
}

// Does nothing without an active document, or when that document has no file yet.
void WorkspaceOperations::revealInFinder() {
    auto doc = ctx_->activeDocument();
    if (doc && doc->url()) revealItem(*doc->url());
}

std::vector<ActionOf<WorkspaceOperations>> WorkspaceOperations::actions() {
    return {
        {"open-folder", "<Primary><Shift>o", [](WorkspaceOperations& w) { w.openWorkspacePanel(); }, {}},
        {"close-workspace", "", [](WorkspaceOperations& w) { w.closeWorkspace(); }, {}},
        {"reveal-active", "", [](WorkspaceOperations& w) { w.revealInFinder(); }, {}},
    };
}

} // namespace kestro
