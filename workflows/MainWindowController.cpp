/*
 * Builds a window's workflows over one shared context and connects the callbacks through which
 * they hear of events. Creation runs in a fixed order: the parts and workflows are made first,
 * then the callbacks of the parts are set, then the callbacks between workflows, and last the
 * theme is applied. After that, control enters from a sidebar, page, terminal, settings or watcher
 * callback, which passes it to a workflow or straight to the view or page. The workflows share the
 * context, so the active document and the editor binding they read are the same ones. The static
 * action list is separate from any window and finds its workflow when an action runs.
 */
#include "workflows/MainWindowController.h"

#include "history/HistoryStore.h"
#include "model/LocalImageAccess.h"
#include "model/WorkspaceStore.h"
#include "platform/Log.h"
#include "settings/AppSettings.h"
#include "settings/ThemeController.h"
#include "sidebar/SidebarHost.h"
#include "terminal/TerminalViewController.h"
#include "workflows/DeletedFiles.h"
#include "workflows/DocumentCloser.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DocumentSaver.h"
#include "workflows/DraftKeeper.h"
#include "workflows/EditorCommands.h"
#include "workflows/ExportCommands.h"
#include "workflows/OutsideChanges.h"
#include "workflows/OutsideMerge.h"
#include "workflows/PageHandoff.h"
#include "workflows/QuickOpen.h"
#include "workflows/SessionKeeper.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowView.h"
#include "workflows/VersionHistory.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WorkspaceFind.h"
#include "workflows/WorkspaceOperations.h"

#include <nlohmann/json.hpp>

namespace kestro {

namespace {

// A workflow's actions as actions of the window, reaching the workflow through part.
template <typename W>
void lift(std::vector<MainWindowController::Action>& out, const std::vector<ActionOf<W>>& actions,
          W& (MainWindowController::*part)()) {
    // An action may carry either callable or both, and one that is empty stays empty in the lifted
    // copy, so a caller can still tell which form it takes. For example "reopen-with-encoding"
    // from OutsideChanges has only runWithString, so its lifted run stays empty.
    for (const auto& a : actions) {
        MainWindowController::Action lifted{a.name, a.accel, {}, {}};
        // The callable is copied into the lambda because the source list is a temporary in
        // actions() and is gone once lift returns. The workflow is looked up through part at run
        // time, on whichever window is passed in.
        if (a.run) lifted.run = [run = a.run, part](MainWindowController& w) { run((w.*part)()); };
        if (a.runWithString) {
            lifted.runWithString = [run = a.runWithString, part](MainWindowController& w, const std::string& s) {
                run((w.*part)(), s);
            };
        }
        out.push_back(std::move(lifted));
    }
}

} // namespace

// Wiring happens here and not in the constructor because weak_from_this() gives an empty pointer
// until a shared_ptr owns the object; callbacks made earlier would never reach the controller.
// assemble() has to come first, since the two wiring steps dereference the parts and workflows it
// makes.
std::shared_ptr<MainWindowController> MainWindowController::create(Dependencies deps) {
    // The constructor is private, so std::make_shared could not call it.
    auto controller = std::shared_ptr<MainWindowController>(new MainWindowController(std::move(deps)));
    controller->assemble();
    controller->wireParts();
    controller->wireWorkflows();
    // The palette listener is connected: this sends the first "setTheme".
    controller->ctx_->theme->apply();
    return controller;
}

MainWindowController::MainWindowController(Dependencies deps)
    : ctx_(std::make_shared<WindowContext>(std::move(deps))) {}

// Members are still alive while this body runs, so ctx_ can be used to unregister. An id of zero
// means no listener was registered, as when wireParts() never ran.
MainWindowController::~MainWindowController() {
    if (settingsListener_) ctx_->settings->removeListener(settingsListener_);
}

// Makes the parts, then the workflows in dependency order. The workflows are handed copies of
// these shared pointers, so one built too early would keep a null pointer for good, even after the
// member is filled. Put a new workflow below everything it takes.
void MainWindowController::assemble() {
    auto& ctx = *ctx_;
    ctx.theme = ThemeController::create(*ctx.settings, ctx.deps.appearance);
    ctx.editor = EditorViewController::create(ctx.deps.queue, ctx.deps.pageLocator);
    ctx.terminal = TerminalViewController::create(ctx.deps.queue);
    // The sidebar is optional. It receives plain pointers, so the models stay owned by the
    // context.
    if (ctx.sidebar) ctx.sidebar->setModels(&ctx.openFiles, ctx.workspace.get());
    if (ctx.deps.editorWebView) ctx.editor->attachWebView(ctx.deps.editorWebView);
    // The terminal page loads when the terminal is first shown: a second page
    // starting beside the editor's would slow every start for a pane most
    // sessions never open.

    chrome_ = std::make_shared<WindowChrome>(ctx_);
    handoff_ = std::make_shared<PageHandoff>(ctx_, chrome_);
    versions_ = std::make_shared<VersionKeeper>(ctx_);
    drafts_ = std::make_shared<DraftKeeper>(ctx_, versions_);
    // versions_ must exist by now: with a null one, OutsideChanges::reload would skip keeping the
    // old text before rereading the file, without any error.
    outside_ = std::make_shared<OutsideChanges>(ctx_, handoff_, versions_);
    opener_ = std::make_shared<DocumentOpener>(ctx_, chrome_, handoff_, drafts_);
    saver_ = std::make_shared<DocumentSaver>(ctx_, chrome_, handoff_, drafts_, outside_, versions_);
    session_ = std::make_shared<SessionKeeper>(ctx_, handoff_, drafts_, opener_);
    closer_ = std::make_shared<DocumentCloser>(ctx_, chrome_, handoff_, drafts_, opener_, saver_, session_);
    workspace_ = std::make_shared<WorkspaceOperations>(
        ctx_, WorkspaceOperations::Parts{chrome_, handoff_, outside_, opener_, saver_, session_, closer_, versions_});
    exports_ = std::make_shared<ExportCommands>(ctx_, handoff_);
    commands_ = std::make_shared<EditorCommands>(ctx_);
    find_ = std::make_shared<WorkspaceFind>(ctx_, handoff_, opener_, saver_, versions_);
    history_ = std::make_shared<VersionHistory>(ctx_, handoff_, versions_, saver_, drafts_);
    quickOpen_ = std::make_shared<QuickOpen>(ctx_, opener_);
    deleted_ = std::make_shared<DeletedFiles>(ctx_, opener_);
    // Needs history_, so it comes after it. outside_ was built long before and therefore reaches
    // the merge through onCompare, not through a pointer.
    merge_ = std::make_shared<OutsideMerge>(ctx_, handoff_, outside_, versions_, history_);
}

// What the parts report goes to the workflow that handles it.
void MainWindowController::wireParts() {
    auto& ctx = *ctx_;
    // These callbacks are stored in objects the context itself holds. A strong pointer in them
    // would make the context keep itself alive.
    std::weak_ptr<WindowContext> weakCtx = ctx_;
    ctx.workspace->onDidChange = [weakCtx] {
        auto ctx = weakCtx.lock();
        if (!ctx) return;
        // Set before the sidebar check, so the image root follows the workspace in a window
        // without a sidebar too.
        LocalImageAccess::shared().setWorkspaceRoot(ctx->workspace->rootURL());
        if (ctx->sidebar) ctx->sidebar->reloadDataPreservingState();
    };
    ctx.openFiles.onDidChange = [weakCtx] {
        auto ctx = weakCtx.lock();
        if (!ctx || !ctx->sidebar) return;
        ctx->sidebar->reloadOpenFilesAndOutline();
        // Selection follows the reload, so it is made against the refreshed list. Without an
        // active document nothing is selected here.
        if (auto active = ctx->activeDocument()) ctx->sidebar->select(active);
    };
    if (auto& sidebar = ctx.sidebar) {
        sidebar->onActivateDocument = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
            self.opener_->switchTo(doc);
        });
        sidebar->onOpenURL = weakly([](MainWindowController& self, const std::string& url) { self.opener_->openFile(url); });
        sidebar->onCloseDocument = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
            self.closer_->closeDocument(doc);
        });
        sidebar->onReveal = weakly([](MainWindowController& self, const std::string& url) { self.workspace_->revealItem(url); });
        sidebar->onCreateFile = weakly([](MainWindowController& self, const std::string& folder) {
            self.workspace_->createFilePrompt(folder);
        });
        sidebar->onCreateFolder = weakly([](MainWindowController& self, const std::string& folder) {
            self.workspace_->createFolderPrompt(folder);
        });
        sidebar->onRename = weakly([](MainWindowController& self, const std::string& url, const std::string& name) {
            self.workspace_->renameItem(url, name);
        });
        sidebar->onDelete = weakly([](MainWindowController& self, const std::string& url) { self.workspace_->deleteItem(url); });
        // An outline click changes no document, so it goes straight to the page as a message with
        // no workflow between.
        sidebar->onOutlineClick = weakly([](MainWindowController& self, int64_t pos) {
            self.ctx_->editor->send({{"type", "scrollTo"}, {"pos", pos}});
        });
        sidebar->onSwitchWorkspace = weakly([](MainWindowController& self) { self.workspace_->openWorkspacePanel(); });
        sidebar->onCloseWorkspace = weakly([](MainWindowController& self) { self.workspace_->closeWorkspace(); });
    }

    auto& editor = *ctx.editor;
    editor.onContentChanged = weakly([](MainWindowController& self, const std::string& text, const DocStats& stats,
                                        const std::vector<DocOutlineItem>& outline, bool sourceMode,
                                        uint64_t generation) {
        self.saver_->handleContentChanged(text, stats, outline, sourceMode, generation);
    });
    // Not through weakly(): the page needs the answer.
    editor.onContentEdited = [weak = weak_from_this()](const ContentEdits& edits,
                                                       const DocStats& stats, const std::vector<DocOutlineItem>* outline,
                                                       bool sourceMode, uint64_t generation) {
        // Answers false when the controller is gone; otherwise the page gets the saver's own
        // answer.
        auto self = weak.lock();
        return self && self->saver_->handleContentEdited(edits, stats, outline, sourceMode, generation);
    };
    editor.onOpenExternal = weakly([](MainWindowController& self, const std::string& url) { self.commands_->openExternal(url); });
    editor.onOpenRelativeLink = weakly([](MainWindowController& self, const std::string& href) {
        self.opener_->openRelativeLink(href);
    });
    editor.onDroppedFiles = weakly([](MainWindowController& self, const std::vector<std::string>& urls) {
        self.workspace_->openPaths(urls);
    });
    editor.onReady = weakly([](MainWindowController& self) {
        Log::info("[editor] 页面就绪");
        self.chrome_->applyEditorRuntimeSettings();
        if (self.ctx_->hooks.onEditorReady) self.ctx_->hooks.onEditorReady();
    });
    // The settings go in first, then the active document is loaded again, because a reloaded page
    // no longer holds its text.
    editor.onWebReloaded = weakly([](MainWindowController& self) {
        self.chrome_->applyEditorRuntimeSettings();
        if (auto active = self.ctx_->activeDocument()) self.handoff_->loadIntoEditor(active);
    });
    // Both numbers are load generations. If the binding stands at 7 and the page declines 7 while
    // showing 6, loadDeclined sets the binding back to 6 and asks the user; if the binding has
    // already moved to 8, the report is ignored.
    editor.onLoadDeclined = weakly([](MainWindowController& self, uint64_t declined, uint64_t shown) {
        self.outside_->loadDeclined(declined, shown);
    });
    editor.onImagePasted = weakly([](MainWindowController& self,
                                     const std::vector<EditorViewController::PastedImage>& items) {
        self.commands_->importPastedImages(items);
    });

    ctx.terminal->onVisibilityChanged = weakly([](MainWindowController& self, bool visible) {
        auto& view = self.ctx_->view;
        // Equal states end here, so when the view was already switched, the page's report neither
        // switches it again nor moves the keyboard focus.
        if (!view || view->isTerminalVisible() == visible) return;
        view->setTerminalVisible(visible);
        // The page hid itself (its close button, the last shell ended): the
        // keyboard goes back to the text.
        if (!visible) view->focusEditor();
    });
    ctx.terminal->onHeightDelta = weakly([](MainWindowController& self, double delta) {
        auto& view = self.ctx_->view;
        // Height changes reported while the pane is hidden are dropped.
        if (view && view->isTerminalVisible()) view->applyTerminalHeightDelta(delta);
    });

    ctx.theme->onPaletteChange = weakly([](MainWindowController& self, const Palette& palette) {
        self.chrome_->applyPalette(palette);
    });
    // The id is kept so the destructor can remove the listener.
    settingsListener_ = ctx.settings->addListener(weakly([](MainWindowController& self, const AppSettings::Values& values) {
        self.chrome_->applySettings();
        // The history's rules follow the settings at once.
        if (auto& history = self.ctx_->deps.history) history->setRetention(VersionKeeper::retentionFor(values));
    }));
    // Applies the current settings once, so the retention rules hold before any setting changes.
    if (ctx.deps.history) ctx.deps.history->setRetention(VersionKeeper::retentionFor(ctx.settings->values()));
    ctx.watcher->onChange = weakly([](MainWindowController& self, const std::string& url, ChangeKind kind) {
        Log::info("[watch] 外部修改 %@ %@", url, kind == ChangeKind::deleted ? "deleted" : "modified");
        self.outside_->handleExternalChange(url, kind);
    });
}

// The steps that lead from a workflow to one above it.
void MainWindowController::wireWorkflows() {
    // handoff_ is built before opener_ and saver_ and has no pointer to them, so a transition
    // reaches both through this callback.
    handoff_->onTransition = weakly([](MainWindowController& self) {
        self.opener_->forgetPendingSwitch();
        self.saver_->cancelAutoSave();
    });
    // shownFileChanged checks again before asking: a deletion counts only while the document still
    // has a disk stamp, a modification only if the disk still differs.
    handoff_->onShownFileChanged = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc,
                                             ChangeKind kind) { self.outside_->shownFileChanged(doc, kind); });
    handoff_->onLoaded = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
        self.versions_->opened(doc);
        self.find_->documentShown(doc);
    });
    // Runs after "忽略" and after a finished merge. The generation comes from the binding, which
    // describes the text shown in the page, so autosave is scheduled only for the document that is
    // both active and shown.
    outside_->onKeepOurs = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
        auto& ctx = *self.ctx_;
        if (ctx.isActive(doc) && ctx.isShown(doc)) self.saver_->scheduleAutoSave(doc, ctx.binding.generation);
    });
    // The document stays marked as awaiting an answer while it is compared, and further
    // modifications reported for it are passed over. OutsideChanges::endMerge clears that mark, so
    // a comparison has to end there.
    outside_->onCompare = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
        self.merge_->start(doc);
    });
    // done is handed on to closer_, which takes over reporting the result to the saver.
    saver_->onReplaceOpenDocument = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& other,
                                              std::function<void(bool)> done) {
        self.closer_->finishClose(other, false, std::move(done));
    });
}

// Needs no window, since only accessors are stored. The list keeps the order below and does not
// filter repeated names. A workflow's actions reach the application only if it is lifted here, so
// a new one with actions needs its own line and a public accessor.
std::vector<MainWindowController::Action> MainWindowController::actions() {
    std::vector<Action> all;
    lift(all, WindowChrome::actions(), &MainWindowController::chrome);
    lift(all, OutsideChanges::actions(), &MainWindowController::outsideChanges);
    lift(all, DocumentOpener::actions(), &MainWindowController::opener);
    lift(all, DocumentSaver::actions(), &MainWindowController::saver);
    lift(all, DocumentCloser::actions(), &MainWindowController::closer);
    lift(all, WorkspaceOperations::actions(), &MainWindowController::workspace);
    lift(all, ExportCommands::actions(), &MainWindowController::exports);
    lift(all, EditorCommands::actions(), &MainWindowController::commands);
    lift(all, WorkspaceFind::actions(), &MainWindowController::find);
    lift(all, VersionHistory::actions(), &MainWindowController::history);
    lift(all, DeletedFiles::actions(), &MainWindowController::deletedFiles);
    return all;
}

} // namespace kestro
