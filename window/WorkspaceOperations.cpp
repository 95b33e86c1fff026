// The workspace folder: open and close it, make, rename, trash and reveal its items.

#include "window/MainWindowController.h"

#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "model/WorkspaceStore.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "sidebar/SidebarHost.h"

namespace kestro {

namespace {

// Whether path is base or lies inside it (both standardized).
bool isSameOrInside(const std::string& path, const std::string& base) {
    // The character after the base must be a slash, or "/a/bc" would pass as lying inside "/a/b".
    // The root is let through on its own because it already ends in its slash: for "/etc" the
    // character at index 1 is 'e'.
    return path == base || (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                            (base == "/" || path[base.size()] == '/'));
}

} // namespace

// The store switches first, and the sidebar, title and session then follow the new folder. Open
// documents are not closed by this, so the active one is selected again. The sidebar may be
// missing, and the rest still runs.
void MainWindowController::openWorkspace(const std::string& url, bool persist) {
    workspaceStore_->open(url);
    auto active = openFilesModel_.activeDocument();
    if (sidebar_) {
        // Rows are rebuilt before the active document is selected, so the selection is made in the
        // new list and not in one about to be replaced.
        sidebar_->reloadDataPreservingState();
        if (active) sidebar_->select(active);
    }
    refreshWindowTitle(active);
    if (sidebar_) sidebar_->expandWorkspaceRoot();
    // The caller decides whether the change is remembered: the folder panel passes true, while
    // false leaves the stored session as it was.
    if (persist) persistSession();
}

void MainWindowController::openWorkspacePanel() {
    if (!deps_.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择要作为工作区打开的文件夹";
    panel.chooseFiles = false;
    panel.chooseDirectories = true;
    panel.allowsMultiple = false;
    // The answer comes in a callback. An empty list of paths leaves the current workspace alone;
    // otherwise the first path is the only one used, in line with allowsMultiple being off.
    deps_.dialogs->openPanel(panel, weakly([](MainWindowController& self, std::vector<std::string> paths) {
        if (!paths.empty()) self.openWorkspace(paths.front(), true);
    }));
}

// Without an open workspace this returns early, so neither the refresh nor the session write
// happens for nothing.
void MainWindowController::closeWorkspace() {
    if (!workspaceStore_->isOpen()) return;
    workspaceStore_->close();
    refreshAfterDocumentSetChange();
    persistSession();
}

// Shared by the file and folder prompts, which differ in their texts and in create. The controller
// reaches create as an argument, so create need not capture it while the prompt is open. A missing
// name ends here; an empty one still goes on to create.
void MainWindowController::promptForNewItem(
    const std::string& folder, const std::string& message, const std::string& placeholder,
    std::function<void(MainWindowController&, const std::string&, const std::string&)> create) {
    if (!deps_.dialogs) return;
    PromptRequest prompt;
    prompt.message = message;
    prompt.placeholder = placeholder;
    deps_.dialogs->prompt(prompt, weakly([folder, create](MainWindowController& self, std::optional<std::string> name) {
        if (name) create(self, folder, *name);
    }));
}

void MainWindowController::createFilePrompt(const std::string& folder) {
    promptForNewItem(folder, "新建文件", "文件名（默认 .md）",
                     [](MainWindowController& self, const std::string& folder, const std::string& name) {
                         // Declared outside the try block so that the steps after it run only on
                         // success, and their own exceptions are not reported as a failure to
                         // create the file.
                         std::string created;
                         try {
                             created = FileEngine::createFile(folder, name);
                         } catch (const std::exception& error) {
                             self.presentError(error.what());
                             return;
                         }
                         Log::info("[workspace] 新建文件 %@", created);
                         self.workspaceStore_->rescan();
                         // The path that createFile returned is opened, not folder plus name: the
                         // prompt promises .md by default, so the file may be called something
                         // other than what was typed.
                         self.openFile(created);
                     });
}

void MainWindowController::createFolderPrompt(const std::string& folder) {
    promptForNewItem(folder, "新建文件夹", "文件夹名",
                     [](MainWindowController& self, const std::string& folder, const std::string& name) {
                         try {
                             // The folder is made inside the log call's argument. Removing this
                             // line as mere logging would remove the creation too.
                             Log::info("[workspace] 新建文件夹 %@", FileEngine::createFolder(folder, name));
                         } catch (const std::exception& error) {
                             self.presentError(error.what());
                             return;
                         }
                         self.workspaceStore_->rescan();
                     });
}

// The item is renamed on disk first, then the workspace tree is brought up to date, and last each
// open document at or below the old path gets its new one. A failed rename returns before any of
// them is changed.
void MainWindowController::renameItem(const std::string& url, const std::string& newName) {
    // An autosave still writing would put the file back under its old name;
    // one still waiting for the page's text must not write at all.
    settleBackgroundWrite();
    // Goes up before the attempt, so it has changed even when the rename then fails.
    ++fileOperationEpoch_;
    std::string newURL;
    try {
        newURL = FileEngine::rename(url, newName);
    } catch (const std::exception& error) {
        presentError(error.what());
        return;
    }
    // Both paths are standardized so that two spellings of one place compare equal. If they are
    // equal after the rename, nothing below has anything to update.
    const std::string oldPath = FilePath::standardized(url);
    const std::string newPath = FilePath::standardized(newURL);
    if (oldPath == newPath) return;
    Log::info("[workspace] 重命名 %@ → %@", url, newURL);

    const auto& root = workspaceStore_->rootURL();
    if (root && FilePath::standardized(*root) == oldPath) {
        // The workspace itself: tree, watching and signature start over at the new name.
        workspaceStore_->open(newURL);
        if (sidebar_) sidebar_->expandWorkspaceRoot();
    } else {
        workspaceStore_->rescan();
    }

    // The loop walks a copy of the list, which stays valid even if work started inside it changes
    // the open documents.
    for (const auto& doc : std::vector<std::shared_ptr<OpenDocument>>(openFilesModel_.documents)) {
        if (!doc->url) continue;
        const std::string path = FilePath::standardized(*doc->url);
        if (!isSameOrInside(path, oldPath)) continue;
        // The tail after the old path is kept. Renaming "/w/a" to "/w/b" turns "/w/a/x.md" into
        // "/w/b" plus "/x.md"; for the renamed item itself the tail is empty and the result is
        // "/w/b".
        const std::string candidate = newPath + path.substr(oldPath.size());
        if (!FileEngine::stamp(candidate)) continue;  // not where the rename put it: left as it is
        // Both this and formatChanged are worked out before the document's fields are overwritten,
        // since they compare against the old path and the old format.
        const bool watched = isWatched(doc->url);
        const auto newFormat = FormatRegistry::describe(FilePath::extension(candidate));
        const bool formatChanged = !(newFormat == doc->format);
        doc->url = candidate;
        doc->format = newFormat;
        if (watched) fileWatcher_->watch(candidate);
        if (formatChanged && isActive(doc) && isShownInEditor(doc)) {
            // The view mode follows the new extension; the page's latest text comes along.
            withFreshText(doc, std::nullopt, weakly([doc](MainWindowController& self, const std::string&) {
                // Asked again because another document may have become active while the page was
                // answering; loading this one then would replace what the user is looking at.
                if (self.isActive(doc)) self.loadIntoEditor(doc);
            }));
        }
    }
    auto active = openFilesModel_.activeDocument();
    if (active) refreshWindowTitle(active);
    if (sidebar_) {
        sidebar_->reloadOpenFilesAndOutline();
        if (active) sidebar_->select(active);
    }
    persistSession();
}

// Only asks. Button 0 is the first label, the one that moves the item to the trash; any other
// answer leaves it in place.
void MainWindowController::deleteItem(const std::string& url) {
    if (!deps_.dialogs) return;
    AlertRequest alert{"将「" + FilePath::lastComponent(url) + "」移到废纸篓？", "", {"移到废纸篓", "取消"},
                       AlertStyle::Warning};
    deps_.dialogs->alert(alert, weakly([url](MainWindowController& self, int button) {
        if (button == 0) self.trashConfirmed(url);
    }));
}

// Runs after the user agreed. The file goes first, then the tree is rescanned, then open documents
// are sorted into the trashed item itself and those inside a trashed folder, because the two are
// treated differently.
void MainWindowController::trashConfirmed(const std::string& url) {
    settleBackgroundWrite();  // nor may it bring back a file just trashed
    ++fileOperationEpoch_;    // nor one still waiting for the page's text
    const std::string itemPath = FilePath::standardized(url);
    const auto& watched = fileWatcher_->watchedURL();
    // Only when the watched file goes with it: otherwise a real outside change
    // in the next moments would be taken for ours.
    const bool takesWatched = watched && isSameOrInside(FilePath::standardized(*watched), itemPath);
    // Marked before the trash call, so the watcher already expects the disappearance when it
    // notices it.
    if (takesWatched) fileWatcher_->markSelfWrite();
    try {
        FileEngine::trash(url);
    } catch (const std::exception& error) {
        Log::info("[workspace] 无法移到废纸篓 %@: %@", url, error.what());
        presentError(error.what());
        // The item could not be trashed, so every open document keeps its path and stays open.
        return;
    }
    Log::info("[workspace] 已移到废纸篓 %@", url);
    workspaceStore_->rescan();

    // Matches are collected first and handled after the loop, because closing a document changes
    // the list being walked.
    std::shared_ptr<OpenDocument> exact;
    std::vector<std::shared_ptr<OpenDocument>> inside;
    for (const auto& doc : openFilesModel_.documents) {
        if (!doc->url) continue;
        const std::string path = FilePath::standardized(*doc->url);
        if (path == itemPath) {
            exact = doc;
        } else if (isSameOrInside(path, itemPath)) {
            inside.push_back(doc);
        }
    }
    // Documents of a trashed folder stay open with their text; the user is told
    // their files are gone, so a save elsewhere is the way out.
    for (const auto& doc : inside) {
        // The remembered stamp belonged to a file that is no longer at this path.
        doc->diskStamp.reset();
        presentDeletedAlert(doc);
    }
    if (!exact) return;
    if (isActive(exact)) {
        // The active document's newest text may still be in the page, so it is fetched before
        // closing. The token ties the answer to this request: if another transition starts or the
        // document is closed meanwhile, the late answer is dropped.
        const uint64_t token = beginTransition();
        withFreshText(exact, token, weakly([token, exact](MainWindowController& self, const std::string&) {
            if (self.textHandoff_.generation() != token || !self.isOpen(exact)) return;
            self.finishClose(exact, true);
        }));
    } else {
        finishClose(exact, true);
    }
}

void MainWindowController::revealItem(const std::string& url) {
    if (!url.empty() && deps_.desktop) deps_.desktop->reveal(url);
}

// A document that was never saved has no path, so there is nothing to reveal.
void MainWindowController::revealInFinder() {
    auto doc = openFilesModel_.activeDocument();
    if (doc && doc->url) revealItem(*doc->url);
}

} // namespace kestro
