/*
 * Brings files, drafts and blank pages into the list of open documents and moves the window from
 * one to another. A path that leaves a document takes a token from beginTransition, has the page's
 * latest text of that document fetched, and goes on in a continuation that gives up if
 * transitions.generation() has moved on; of two overlapping requests the later one wins. Files are
 * read before the transition begins, so a single file that cannot be read leaves the current
 * document alone. Once a continuation may run, the list changes first, then the page is loaded,
 * then the editor takes the keyboard.
 */
#include "workflows/DocumentOpener.h"

#include "model/DraftStore.h"
#include "model/FileError.h"
#include "model/FilePath.h"
#include "model/NativeRelativeLink.h"
#include "model/WorkspaceStore.h"
#include "platform/AsciiCase.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DraftKeeper.h"
#include "workflows/PageHandoff.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowContext.h"
#include "workflows/WindowView.h"

#include <algorithm>

namespace kestro {

namespace {

// Serves both as the thrown reason and as a batch entry, so a folder is explained alike whichever
// way it was opened.
const char* const folderReason = "这是文件夹，请使用「打开工作区」";

} // namespace

DocumentOpener::DocumentOpener(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                               std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts)
    : ctx_(std::move(context)), chrome_(std::move(chrome)), handoff_(std::move(handoff)), drafts_(std::move(drafts)) {}

// Callers remove such a document without asking, so one with a file, a draft or unsaved changes
// must fail here. The welcome document passes although it may hold text; null gives false.
bool DocumentOpener::isUntouchedBlank(const std::shared_ptr<OpenDocument>& doc) const {
    if (!doc || doc->url() || doc->draftID() || doc->isDirty()) return false;
    return doc->content().empty() || doc == ctx_->welcome.lock();
}

// The folder check comes first so that the user reads folderReason instead of whatever error
// reading a directory would give.
std::shared_ptr<OpenDocument> DocumentOpener::readForOpening(const std::string& url) {
    if (FilePath::isDirectory(url)) throw FileError::io(folderReason);
    return OpenDocument::read(url);
}

// Reads the whole batch first, then shows one document: the last path given or, if that one did
// not open, the last one that did. With a.md, b.md and a folder, b.md is shown and the folder is
// reported.
void DocumentOpener::openFiles(const std::vector<std::string>& urls) {
    const auto unique = OpenFilesModel::uniqueURLs(urls);
    if (unique.empty()) return;
    auto failures = std::make_shared<std::vector<OpenFailure>>();
    auto loaded = std::make_shared<std::vector<std::shared_ptr<OpenDocument>>>();
    for (const auto& url : unique) {
        // Reading it again would bring in a second copy beside the one being edited. It can still
        // be the target below.
        if (ctx_->openFiles.document(url)) continue;
        if (FilePath::isDirectory(url)) {
            failures->push_back({FilePath::lastComponent(url), folderReason});
            continue;
        }
        // Caught per file, so one unreadable file does not stop the rest.
        try {
            loaded->push_back(OpenDocument::read(url));
        } catch (const std::exception& error) {
            Log::info("[openFile] 批量读取失败 %@: %@", url, std::string(error.what()));
            failures->push_back({FilePath::lastComponent(url), error.what()});
        }
    }
    auto active = ctx_->activeDocument();
    // Begun even when nothing was loaded, since the last path may be an open document to switch
    // to.
    const uint64_t token = handoff_->beginTransition();
    auto continuation = weakly([token, failures, loaded, unique, hadActive = active != nullptr,
                                weakActive = std::weak_ptr<OpenDocument>(active)](DocumentOpener& self) {
        auto& ctx = *self.ctx_;
        auto& files = ctx.openFiles;
        // Another transition overtook this one: the files read are dropped without entering the
        // list, but the user still learns which could not be read.
        if (ctx.transitions.generation() != token) {
            self.presentOpenFailures(*failures);
            return;
        }
        std::shared_ptr<OpenDocument> lastAdded;
        for (const auto& doc : *loaded) {
            // Added inactive, so that the active document changes once, when the target is known.
            if (!ctx.isOpen(doc)) files.add(doc, false);
            // Looked up by path, so that an entry the list holds for this file is used rather than
            // the object just read.
            auto entry = doc->url() ? files.document(*doc->url()) : doc;
            lastAdded = entry ? entry : doc;
        }
        auto target = files.document(unique.back());
        if (!target) target = lastAdded;
        if (target && ctx.isOpen(target)) {
            auto previous = weakActive.lock();
            files.setActive(target);
            // Choosing just the file that is already active loads nothing, so the page is left as
            // it is.
            if (!hadActive || target != previous || !loaded->empty()) self.handoff_->loadIntoEditor(target);
            self.takeKeyboard();
            if (target->url() && ctx.deps.desktop) ctx.deps.desktop->noteRecentDocument(*target->url());
            // The blank page shown for want of anything else gives way to the file.
            if (previous && previous != target && self.isUntouchedBlank(previous)) {
                self.drafts_->cancelDraftFlush(previous);
                files.remove(previous);
                // Set again after the removal, so the target ends up active whatever the removal
                // did to the choice.
                files.setActive(target);
                self.chrome_->refreshAfterDocumentSetChange();
            }
        }
        self.presentOpenFailures(*failures);
    });
    if (!active) {
        // No document is being left, so there is no page text to wait for.
        continuation();
    } else {
        handoff_->withFreshText(active, token, continuation);
    }
}

// An open file is switched to and not read again, which keeps its unsaved text.
void DocumentOpener::openFile(const std::string& url) {
    if (auto open = ctx_->openFiles.document(url)) {
        switchTo(open);
        return;
    }
    std::shared_ptr<OpenDocument> doc;
    try {
        doc = readForOpening(url);
    } catch (const std::exception& error) {
        Log::info("[openFile] 读取失败 %@: %@", url, std::string(error.what()));
        presentOpenFailures({{FilePath::lastComponent(url), error.what()}});
        return;
    }
    auto active = ctx_->activeDocument();
    const uint64_t token = handoff_->beginTransition();
    // The continuation owns doc, which is in no list yet, but holds the document being left
    // weakly, so the wait does not keep a closed one alive.
    auto continuation = weakly([token, doc, weakActive = std::weak_ptr<OpenDocument>(active)](DocumentOpener& self) {
        auto& ctx = *self.ctx_;
        if (ctx.transitions.generation() != token || ctx.isOpen(doc)) return;
        self.installLoadedDocument(doc, true);
        self.takeKeyboard();
        auto previous = weakActive.lock();
        // The blank page goes only if doc really entered the list; otherwise the window could be
        // left without a document.
        if (previous && previous != doc && self.isUntouchedBlank(previous) && ctx.isOpen(doc)) {
            ctx.openFiles.remove(previous);
            ctx.openFiles.setActive(doc);
            self.chrome_->refreshAfterDocumentSetChange();
        }
    });
    if (!active) {
        continuation();
    } else {
        handoff_->withFreshText(active, token, continuation);
    }
}

// With activate false, show has no effect. The file is noted as recent either way, once the list
// has an entry for it.
void DocumentOpener::installLoadedDocument(const std::shared_ptr<OpenDocument>& doc, bool activate, bool show) {
    auto& files = ctx_->openFiles;
    files.add(doc, activate);
    auto entry = doc->url() ? files.document(*doc->url()) : doc;
    if (!entry) return;  // the model had no room for it
    if (activate && show) handoff_->loadIntoEditor(entry);
    if (entry->url() && ctx_->deps.desktop) ctx_->deps.desktop->noteRecentDocument(*entry->url());
}

void DocumentOpener::switchTo(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc) return;
    auto active = ctx_->activeDocument();
    if (doc == active) {
        // Example: A is active, a switch to B still waits, and A is chosen again. The new
        // generation makes B's continuation give up, so A stays.
        if (!pendingSwitchTarget_.expired()) handoff_->beginTransition();
        // Chosen again (Enter on its row, a click): the keyboard goes to it all the same.
        takeKeyboard();
        return;
    }
    const uint64_t token = handoff_->beginTransition();
    // Recorded after the transition has begun, because the start of a transition is when an
    // earlier pending switch is forgotten, and that could drop this target too.
    pendingSwitchTarget_ = doc;
    auto continuation = weakly([token, weakDoc = std::weak_ptr<OpenDocument>(doc)](DocumentOpener& self) {
        auto target = weakDoc.lock();
        auto& ctx = *self.ctx_;
        if (ctx.transitions.generation() != token || !target || self.pendingSwitchTarget_.lock() != target) return;
        // Cleared before the check below, so a target closed during the wait does not stay
        // pending.
        self.pendingSwitchTarget_.reset();
        if (!ctx.isOpen(target)) return;
        ctx.openFiles.setActive(target);
        self.handoff_->loadIntoEditor(target);
        if (ctx.sidebar) ctx.sidebar->select(target);
        self.takeKeyboard();
    });
    if (!active) {
        continuation();
    } else {
        handoff_->withFreshText(active, token, continuation);
    }
}

void DocumentOpener::takeKeyboard() {
    if (ctx_->view) ctx_->view->focusEditor();
}

// Needs no transition: with an empty list there is no document whose text could be lost.
void DocumentOpener::ensureBlankDocument() {
    if (!ctx_->openFiles.documents.empty()) return;
    auto doc = OpenDocument::blank();
    ctx_->openFiles.add(doc, true);
    handoff_->loadIntoEditor(doc);
}

// If another transition overtakes this one, doc is released with the continuation and never enters
// the list.
void DocumentOpener::addAndShow(std::shared_ptr<OpenDocument> doc) {
    const uint64_t token = handoff_->beginTransition();
    handoff_->withFreshText(ctx_->activeDocument(), token, weakly([token, doc](DocumentOpener& self) {
        if (self.ctx_->transitions.generation() != token) return;
        self.ctx_->openFiles.add(doc, true);
        self.handoff_->loadIntoEditor(doc);
        self.chrome_->refreshAfterDocumentSetChange();
        self.takeKeyboard();
    }));
}

void DocumentOpener::newDocument() { addAndShow(OpenDocument::blank()); }

void DocumentOpener::openDraft(const std::string& id) {
    if (!isUuid(id)) return;
    const auto drafts = DraftStore::list();
    // Draft ids are compared in their upper-case form, as the store names its files.
    auto draft = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.id == asciiUpper(id); });
    if (draft == drafts.end()) return;
    // A draft that an open document already mirrors is switched to, so that two documents do not
    // share one draft.
    for (const auto& doc : ctx_->openFiles.documents) {
        if (doc->draftID() && asciiUpper(*doc->draftID()) == draft->id) {
            switchTo(doc);
            return;
        }
    }
    addAndShow(OpenDocument::fromDraft(*draft));
}

// One alert serves the whole batch: two failures give a title with the count 2 and two lines, each
// with a name and its reason.
void DocumentOpener::presentOpenFailures(const std::vector<OpenFailure>& failures) {
    if (failures.empty() || !ctx_->deps.dialogs) return;
    AlertRequest alert;
    alert.message = failures.size() == 1 ? "无法打开文件" : "有 " + std::to_string(failures.size()) + " 个文件无法打开";
    for (size_t i = 0; i < failures.size(); ++i) {
        if (i) alert.informativeText += "\n";
        alert.informativeText += "「" + failures[i].name + "」：" + failures[i].reason;
    }
    alert.buttons = {"好"};
    alert.style = AlertStyle::Warning;
    ctx_->deps.dialogs->alert(alert, [](int) {});
}

void DocumentOpener::openDocument() {
    if (!ctx_->deps.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择要打开的文件";
    panel.chooseFiles = true;
    panel.chooseDirectories = false;
    panel.allowsMultiple = true;
    ctx_->deps.dialogs->openPanel(panel, weakly([](DocumentOpener& self, std::vector<std::string> paths) {
        if (!paths.empty()) self.openFiles(paths);
    }));
}

// Goes the way of a single file, so an open one is switched to and a missing one is reported.
void DocumentOpener::openRecent(const std::string& url) {
    if (url.empty()) return;
    openFile(url);
}

void DocumentOpener::clearRecentDocuments() {
    if (ctx_->deps.desktop) ctx_->deps.desktop->clearRecentDocuments();
}

// The link is resolved against the folder of the active document; without a file the base stays
// empty. The resolution's value is the path on success and the text to show otherwise.
void DocumentOpener::openRelativeLink(const std::string& href) {
    std::string base;
    if (auto active = ctx_->activeDocument(); active && active->url()) base = FilePath::parent(*active->url());
    auto resolution = NativeRelativeLink::resolve(href, base);
    if (resolution.isOK()) {
        openFile(resolution.value);
    } else if (ctx_->deps.dialogs) {
        ctx_->deps.dialogs->alert(AlertRequest{"无法打开链接", resolution.value, {"好"}, AlertStyle::Warning}, [](int) {});
    }
}

// The workspace opens first, so that the refresh and the expansion act on the new folder.
void DocumentOpener::showWorkspace(const std::string& url) {
    ctx_->workspace->open(url);
    chrome_->refreshAfterDocumentSetChange();
    if (ctx_->sidebar) ctx_->sidebar->expandWorkspaceRoot();
}

// A row fills one of two handlers: the first takes no argument, the second a string. An empty
// accelerator means no shortcut.
std::vector<ActionOf<DocumentOpener>> DocumentOpener::actions() {
    return {
        {"new", "<Primary>n", [](DocumentOpener& w) { w.newDocument(); }, {}},
        {"open", "<Primary>o", [](DocumentOpener& w) { w.openDocument(); }, {}},
        {"clear-recent", "", [](DocumentOpener& w) { w.clearRecentDocuments(); }, {}},
        {"open-recent", "", {}, [](DocumentOpener& w, const std::string& path) { w.openRecent(path); }},
        {"open-draft", "", {}, [](DocumentOpener& w, const std::string& id) { w.openDraft(id); }},
    };
}

} // namespace kestro
