/*
 * Keeps one window's open documents, editor page, sidebar, terminal and files on disk in step.
 * Typed text arrives through handleContentChanged, which updates the active document and then
 * schedules a draft (no file yet) or an autosave (file). A change of the shown document takes a
 * token from beginTransition, fetches the outgoing text with withFreshText, and does its work in a
 * continuation that gives up once the token is stale. Writes to document files pass prepareWrite
 * and finishWrite, either inline in writeDocument or through a BackgroundWrite, which must be
 * settled before another write starts. Closing, quitting and the emergency path all end in
 * persistSession, which also flushes the drafts.
 */
#include "window/MainWindowController.h"

#include "editor/DocStats.h"
#include "model/DraftStore.h"
#include "model/DraftTitle.h"
#include "model/FileEngine.h"
#include "model/FileError.h"
#include "model/FilePath.h"
#include "model/NativeRelativeLink.h"
#include "model/SessionStore.h"
#include "model/LocalImageAccess.h"
#include "model/WorkspaceStore.h"
#include "platform/Appearance.h"
#include "platform/AsciiCase.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"
#include "settings/AppSettings.h"
#include "settings/EditorThemeDef.h"
#include "settings/ThemeController.h"
#include "sidebar/SidebarHost.h"
#include "terminal/PTYManager.h"
#include "terminal/TerminalViewController.h"
#include "window/PastedImages.h"
#include "window/WelcomeDocument.h"
#include "window/WindowView.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestro {

namespace {

// Times one main-thread step for a benchmark hook, when one is set.
class StepTimer {
public:
    // The clock is read only when a hook is set, so an unmeasured step costs one test of the
    // function.
    explicit StepTimer(const std::function<void(double)>& report) : report_(report) {
        if (report_) started_ = std::chrono::steady_clock::now();
    }
    // Reporting from the destructor covers every way out of the step, early returns included, so a
    // step that decides to do nothing is measured too. The figure is in milliseconds with a
    // fraction.
    ~StepTimer() {
        if (report_) report_(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count());
    }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    // Held by reference: the hook must outlive the timer. In the callbacks that lock the
    // controller themselves, the locked pointer is declared before the timer, so the timer is
    // destroyed first while the controller still exists.
    const std::function<void(double)>& report_;
    std::chrono::steady_clock::time_point started_;
};

// Follows symbolic links, so a link to a folder counts as a folder. A path that cannot be examined
// gives false like a plain file; callers then try to read it and report the reader's error.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A dangling symbolic link, or a path below a folder that may not be searched, counts as absent
// here, because any failure of stat gives false.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string describe(const std::exception& error) { return error.what(); }

// Reads a file into a document that starts out clean, its content and its saved text being equal.
// Throws whatever the read throws, so each caller wraps it in a try block and turns the error into
// a message.
std::shared_ptr<OpenDocument> makeDocument(const std::string& url) {
    // Stamped before reading: a change racing the read shows up as a difference later.
    auto stamp = FileEngine::stamp(url);
    LoadedFile loaded = FileEngine::read(url);
    auto format = FormatRegistry::describe(FilePath::extension(url));
    // The second copy has to be made before the constructor call: loaded.text is moved away among
    // its arguments, and their order of evaluation is not fixed.
    std::string text = loaded.text;
    auto doc = std::make_shared<OpenDocument>(url, std::nullopt, std::move(loaded.text), std::move(text),
                                              std::move(loaded.encoding), std::move(format));
    doc->diskStamp = stamp;
    return doc;
}

// A restored draft has an id but no file. Both of its texts are the stored one, so it counts as
// unchanged until it is edited.
std::shared_ptr<OpenDocument> makeDraftDocument(const Draft& draft) {
    return std::make_shared<OpenDocument>(std::nullopt, draft.id, draft.content, draft.content, "utf-8",
                                          FormatRegistry::describe(".md"));
}

// The fallback of a text request: the text the document holds, its last report.
std::function<std::string()> storedText(std::weak_ptr<OpenDocument> weakDoc) {
    // Holds the document weakly, so a request still waiting for the page does not keep a closed
    // document alive. It yields an empty string once the document is gone; the callers look the
    // document up again before they store an answer.
    return [weakDoc = std::move(weakDoc)] {
        auto doc = weakDoc.lock();
        return doc ? doc->content : std::string();
    };
}

std::vector<SidebarOutlineItem> sidebarOutline(const std::vector<DocOutlineItem>& outline) {
    std::vector<SidebarOutlineItem> items;
    items.reserve(outline.size());
    for (const auto& item : outline) items.push_back({item.level, item.text, item.pos});
    return items;
}

} // namespace

// Construction takes two steps because the callbacks need a weak pointer to the controller, and
// that exists only once a shared_ptr owns it. The parts are made by assembleContent before
// wireCallbacks puts handlers on them, so this order must stay.
std::shared_ptr<MainWindowController> MainWindowController::create(Dependencies deps) {
    auto controller = std::shared_ptr<MainWindowController>(new MainWindowController(std::move(deps)));
    controller->assembleContent();
    controller->wireCallbacks();
    // The palette listener is connected: this sends the first "setTheme".
    controller->themeController_->apply();
    return controller;
}

// The parameter is moved into deps_ first, so the other members read deps_ and not deps. Missing
// settings are replaced by a fresh AppSettings, which lets the rest of the code use settings_
// without a null test; the view, sidebar, dialogs and desktop may be null and are tested where
// used.
MainWindowController::MainWindowController(Dependencies deps)
    : deps_(std::move(deps)),
      settings_(deps_.settings ? deps_.settings : std::make_shared<AppSettings>(nullptr)),
      workspaceStore_(std::make_unique<WorkspaceStore>(deps_.queue)),
      fileWatcher_(std::make_unique<FileWatcher>(deps_.queue)),
      sidebar_(deps_.sidebar),
      view_(deps_.view) {}

// One autosave write run off the main thread. Whoever comes first runs it:
// the worker, or the main thread when it has to wait for the write anyway.
struct MainWindowController::BackgroundWrite {
    // The document is held weakly: the write goes on to the end even if its document is closed
    // meanwhile, and settleBackgroundWrite then has nothing to update.
    std::weak_ptr<OpenDocument> doc;
    std::string url;
    // A copy of the text as it was when the write began. Typing goes on changing the document, and
    // the worker must not read a string the main thread is modifying.
    std::string text;
    std::string encoding;
    bool watched = false;
    // The results, failure and stamp, are set by perform without the lock. They may be read only
    // after wait has returned, since the change to the done state under the mutex is what makes
    // them visible to the main thread.
    std::optional<std::string> failure;
    std::optional<DiskStamp> stamp;

    // On the worker.
    void run() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The step from queued to running is made under the lock, so just one thread gets to
            // perform the write. A worker that comes late leaves here without touching the
            // results.
            if (state_ != State::queued) return;
            state_ = State::running;
        }
        perform();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = State::done;
        }
        done_.notify_all();
    }

    // On the main thread: returns once the file is written (or failed).
    void wait() {
        // If the worker has not begun, the main thread writes the file itself instead of waiting
        // for a thread that may be busy. The lock is released during the write so that a worker
        // arriving then sees the running state and leaves at once. No notification is needed on
        // this path, because the worker does not wait on done_.
        std::unique_lock<std::mutex> lock(mutex_);
        if (state_ == State::queued) {
            state_ = State::running;
            lock.unlock();
            perform();
            lock.lock();
            state_ = State::done;
            return;
        }
        // The predicate covers wake-ups without cause and a write that finished earlier, so
        // calling wait a second time returns immediately.
        done_.wait(lock, [this] { return state_ == State::done; });
    }

private:
    // An error is kept as text and not thrown, since it has to cross from the worker to the main
    // thread. The stamp is taken right after the write and describes the version just written;
    // after a failure it stays empty.
    void perform() {
        try {
            FileEngine::write(url, text, encoding);
            stamp = FileEngine::stamp(url);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    }

    enum class State { queued, running, done };
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::queued;
};

// Waits for the running write but does not apply its result to the document. Pending draft timers
// are cancelled, not run, so text that should survive has to be stored by persistSession or the
// emergency path before the controller goes.
MainWindowController::~MainWindowController() {
    // A file being written is finished first.
    if (backgroundWrite_) backgroundWrite_->wait();
    if (settingsListener_) settings_->removeListener(settingsListener_);
    if (emergencyDeadline_) emergencyDeadline_->cancel();
    if (emergencySettle_) emergencySettle_->cancel();
    if (autoSaveItem_) autoSaveItem_->cancel();
    if (sidebarRefreshItem_) sidebarRefreshItem_->cancel();
    for (auto& [doc, timer] : draftItems_) timer->cancel();
}

void MainWindowController::assembleContent() {
    themeController_ = ThemeController::create(*settings_, deps_.appearance);
    editor_ = EditorViewController::create(deps_.queue, deps_.pageLocator);
    terminal_ = TerminalViewController::create(deps_.queue);
    // The sidebar receives pointers to models that this controller owns, so it must not use them
    // after the controller is destroyed.
    if (sidebar_) sidebar_->setModels(&openFilesModel_, workspaceStore_.get());
    if (deps_.editorWebView) editor_->attachWebView(deps_.editorWebView);
    // The terminal page loads when the terminal is first shown: a second page
    // starting beside the editor's would slow every start for a pane most
    // sessions never open.
}

// The handlers take the controller as a parameter and capture neither this nor a shared pointer to
// it. The parts are owned by the controller, so a strong capture here would form a cycle that
// keeps both alive for good.
void MainWindowController::wireCallbacks() {
    workspaceStore_->onDidChange = weakly([](MainWindowController& self) {
        LocalImageAccess::shared().setWorkspaceRoot(self.workspaceStore_->rootURL());
        if (self.sidebar_) self.sidebar_->reloadDataPreservingState();
    });
    openFilesModel_.onDidChange = weakly([](MainWindowController& self) {
        if (!self.sidebar_) return;
        self.sidebar_->reloadOpenFilesAndOutline();
        if (auto active = self.openFilesModel_.activeDocument()) self.sidebar_->select(active);
    });
    if (sidebar_) {
        sidebar_->onActivateDocument = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
            self.switchTo(doc);
        });
        sidebar_->onOpenURL = weakly([](MainWindowController& self, const std::string& url) { self.openFile(url); });
        sidebar_->onCloseDocument = weakly([](MainWindowController& self, const std::shared_ptr<OpenDocument>& doc) {
            self.closeDocument(doc);
        });
        sidebar_->onReveal = weakly([](MainWindowController& self, const std::string& url) { self.revealItem(url); });
        sidebar_->onCreateFile = weakly([](MainWindowController& self, const std::string& folder) {
            self.createFilePrompt(folder);
        });
        sidebar_->onCreateFolder = weakly([](MainWindowController& self, const std::string& folder) {
            self.createFolderPrompt(folder);
        });
        sidebar_->onRename = weakly([](MainWindowController& self, const std::string& url, const std::string& name) {
            self.renameItem(url, name);
        });
        sidebar_->onDelete = weakly([](MainWindowController& self, const std::string& url) { self.deleteItem(url); });
        sidebar_->onOutlineClick = weakly([](MainWindowController& self, int64_t pos) {
            self.editor_->send({{"type", "scrollTo"}, {"pos", pos}});
        });
        sidebar_->onSwitchWorkspace = weakly([](MainWindowController& self) { self.openWorkspacePanel(); });
        sidebar_->onCloseWorkspace = weakly([](MainWindowController& self) { self.closeWorkspace(); });
    }

    editor_->onContentChanged = weakly([](MainWindowController& self, const std::string& text, const DocStats& stats,
                                          const std::vector<DocOutlineItem>& outline, bool sourceMode,
                                          uint64_t generation) {
        self.handleContentChanged(text, stats, outline, sourceMode, generation);
    });
    editor_->onOpenExternal = weakly([](MainWindowController& self, const std::string& url) {
        if (self.deps_.desktop) self.deps_.desktop->openURL(PastedImages::safeExternalURL(url));
    });
    editor_->onOpenRelativeLink = weakly([](MainWindowController& self, const std::string& href) {
        self.openRelativeLink(href);
    });
    editor_->onDroppedFiles = weakly([](MainWindowController& self, const std::vector<std::string>& urls) {
        self.openPaths(urls);
    });
    editor_->onReady = weakly([](MainWindowController& self) {
        Log::info("[editor] 页面就绪");
        self.applyEditorRuntimeSettings();
        if (self.onEditorReady) self.onEditorReady();
    });
    // A reloaded page has lost both its settings and its text, so both are sent again, the
    // settings first. Loading the document also binds the new generation, under which the page's
    // next reports are accepted.
    editor_->onWebReloaded = weakly([](MainWindowController& self) {
        self.applyEditorRuntimeSettings();
        if (auto active = self.openFilesModel_.activeDocument()) self.loadIntoEditor(active);
    });
    editor_->onLoadDeclined = weakly([](MainWindowController& self, uint64_t declined, uint64_t shown) {
        // The page kept edits it had not reported yet over a new version of the
        // file: it still shows them under the earlier generation, their report
        // follows, and the user decides as for any dirty document.
        if (self.editorBinding_.generation != declined) return;
        // Goes back to the generation the page still reports under, or its reports would be
        // refused. For example, the page shows 7 and declines 8: the binding returns from 8 to 7
        // and the report for 7 gets through. If the binding has reached 9 by then, the test above
        // drops this late answer.
        self.editorBinding_.generation = shown;
        // The declined load did not put anything on the page, so the next report must not be timed
        // as the end of that load.
        self.loadSentAtMs_.reset();
        auto doc = self.editorBinding_.document.lock();
        if (doc && self.isOpen(doc)) self.presentExternalChangeAlert(doc);
        self.recheckOutsideChangeAfterAnswer();
    });
    editor_->onImagePasted = weakly([](MainWindowController& self,
                                       const std::vector<EditorViewController::PastedImage>& items) {
        self.importPastedImages(items);
    });

    // A report of the state the view already shows is dropped. Both toggleTerminal and this
    // handler set the view, and the comparison keeps one change from being applied twice or going
    // round between terminal and view.
    terminal_->onVisibilityChanged = weakly([](MainWindowController& self, bool visible) {
        if (!self.view_) return;
        if (self.view_->isTerminalVisible() == visible) return;
        self.view_->setTerminalVisible(visible);
    });
    terminal_->onHeightDelta = weakly([](MainWindowController& self, double delta) {
        if (self.view_ && self.view_->isTerminalVisible()) self.view_->applyTerminalHeightDelta(delta);
    });

    themeController_->onPaletteChange = weakly([](MainWindowController& self, const Palette& palette) {
        self.applyPalette(palette);
    });
    // The settings object is shared and may outlive this window, so the listener's id is kept and
    // the destructor removes it.
    settingsListener_ = settings_->addListener(weakly([](MainWindowController& self, const AppSettings::Values&) {
        self.applySettings();
    }));
    fileWatcher_->onChange = weakly([](MainWindowController& self, const std::string& url, ChangeKind kind) {
        Log::info("[watch] 外部修改 %@ %@", url, kind == ChangeKind::deleted ? "deleted" : "modified");
        self.handleExternalChange(url, kind);
    });
}

// MARK: - Window

void MainWindowController::refreshWindowTitle(const std::shared_ptr<OpenDocument>& doc) {
    if (!view_) return;
    if (!doc) {
        view_->setTitle("Kestro", "", false);
        return;
    }
    std::string subtitle;
    if (doc->url) {
        subtitle = FilePath::parent(*doc->url);
        const std::string home = [] {
            const char* h = std::getenv("HOME");
            return h && *h ? FilePath::standardized(h) : std::string();
        }();
        // With HOME set to /home/u, a file in /home/u/notes gets the subtitle ~/notes, and one
        // directly in /home/u gets ~. The slash added to the prefix keeps /home/u2 from being
        // shortened. A HOME of / is left out, since files in the root folder would otherwise show
        // as ~.
        if (!home.empty() && home != "/") {
            if (subtitle == home) {
                subtitle = "~";
            } else if (subtitle.rfind(home + "/", 0) == 0) {
                subtitle = "~" + subtitle.substr(home.size());
            }
        }
    }
    view_->setTitle(doc->displayName(), subtitle, doc->isDirty());
}

void MainWindowController::applyPalette(const Palette& palette) {
    editor_->setTheme(palette);
    terminal_->applyTheme(palette.dark);
    if (view_) {
        view_->setDarkBackground(palette.dark);
        view_->applyChromePalette(palette);
    }
}

// Sends every setting each time, because the caller does not know which one changed. Each is a
// message of its own.
void MainWindowController::sendRuntimeSettings() {
    const auto& v = settings_->values();
    editor_->send({{"type", "setFontSize"}, {"px", v.editorFontSize}});
    editor_->send({{"type", "setTypewriter"}, {"on", v.typewriter}});
    editor_->send({{"type", "setSpellCheck"}, {"on", v.spellCheck}});
    editor_->send({{"type", "setSourceWordWrap"}, {"on", v.sourceWordWrap}});
    editor_->send({{"type", "setContentWidth"}, {"key", v.contentWidth}});
    editor_->send({{"type", "setRemoteImages"}, {"on", v.showRemoteImages}});
}

void MainWindowController::applySettings() {
    sendRuntimeSettings();
    themeController_->apply();
}

// For a page that has just become ready or was reloaded. The palette is worked out here and sent
// to the page alone; the terminal and the window's frame are not touched, unlike in applyPalette.
// A theme id that EditorThemeDef does not know falls back to the semantic palette for the current
// light or dark look.
void MainWindowController::applyEditorRuntimeSettings() {
    sendRuntimeSettings();
    const bool dark = deps_.appearance && deps_.appearance->isDark();
    Palette palette;
    if (const EditorThemeDef* theme = EditorThemeDef::def(settings_->values().editorTheme)) {
        palette = Palette{dark, theme->id, dark ? theme->dark : theme->light};
    } else {
        palette = ThemeController::semanticPalette(dark);
    }
    editor_->setTheme(palette);
}

void MainWindowController::presentError(const std::string& message) {
    if (!deps_.dialogs) return;
    deps_.dialogs->alert(AlertRequest{message, "", {"好"}, AlertStyle::Critical}, [](int) {});
}

// MARK: - Helpers

bool MainWindowController::isActive(const std::shared_ptr<OpenDocument>& doc) const {
    return doc && openFilesModel_.activeDocument() == doc;
}

bool MainWindowController::isOpen(const std::shared_ptr<OpenDocument>& doc) const {
    const auto& docs = openFilesModel_.documents;
    return doc && std::find(docs.begin(), docs.end(), doc) != docs.end();
}

// Being shown differs from being active: the active document is the model's choice, the shown one
// is what the page was last loaded with. The two part for a moment during a switch and for longer
// in restoreSession, which activates files without loading them. Text from the page belongs to the
// shown document.
bool MainWindowController::isShownInEditor(const std::shared_ptr<OpenDocument>& doc) const {
    return doc && editorBinding_.document.lock() == doc;
}

// Compares standardized paths, so two spellings of one path match. A document without a file, or a
// watcher without one, gives false.
bool MainWindowController::isWatched(const std::optional<std::string>& url) const {
    const auto& watched = fileWatcher_->watchedURL();
    return url && watched && FilePath::standardized(*url) == FilePath::standardized(*watched);
}

bool MainWindowController::hasPendingAutoSave() const { return autoSaveItem_ && autoSaveItem_->isActive(); }

bool MainWindowController::hasPendingDraftFlush(const std::shared_ptr<OpenDocument>& doc) const {
    auto it = draftItems_.find(doc.get());
    return it != draftItems_.end() && it->second->isActive();
}

// Such a document may vanish without a question when a file opens. The test for unsaved changes
// comes first, so a welcome text that was edited is kept like any other document.
bool MainWindowController::isUntouchedBlank(const std::shared_ptr<OpenDocument>& doc) const {
    if (!doc || doc->url || doc->draftID || doc->isDirty()) return false;
    return doc->content.empty() || doc == welcomeDocument_.lock();
}

std::shared_ptr<OpenDocument> MainWindowController::makeBlankDocument() const {
    return std::make_shared<OpenDocument>(std::nullopt, std::nullopt, "", "", "utf-8",
                                          FormatRegistry::describe(".md"));
}

void MainWindowController::refreshAfterDocumentSetChange() {
    auto active = openFilesModel_.activeDocument();
    if (sidebar_) {
        sidebar_->reloadDataPreservingState();
        if (active) sidebar_->select(active);
    }
    refreshWindowTitle(active);
}

// MARK: - Opening and switching

uint64_t MainWindowController::beginTransition() {
    // Every change of the shown document starts here. It forgets a switch still waiting for the
    // page, cancels the outgoing document's autosave and advances the handoff generation, which
    // makes all earlier tokens stale. The returned value is the token the caller's continuation
    // must compare again before it acts.
    transitionStartedAtMs_ = deps_.queue->nowMs();
    pendingSwitchTarget_.reset();
    if (autoSaveItem_) autoSaveItem_->cancel();
    autoSaveItem_.reset();
    return textHandoff_.advance();
}

// Brings the document up to date with the page and then runs the action, at once for a null
// document, otherwise when the text is in. With a token the call belongs to a transition; without
// one it starts a handoff generation of its own, which makes a waiting transition stale. The
// action may never run, for instance when the controller goes away, so a caller that must get an
// answer uses fetchPageText instead.
void MainWindowController::withFreshText(const std::shared_ptr<OpenDocument>& doc, std::optional<uint64_t> token,
                                         std::function<void(const std::string&)> action) {
    if (!doc) {
        action(std::string());
        return;
    }
    uint64_t current;
    if (!token) {
        current = textHandoff_.advance();
    } else {
        // A newer transition has begun since this token was issued: its action is the one that
        // counts, and this one is dropped without a call.
        if (*token != textHandoff_.generation()) return;
        current = *token;
    }
    // The page's text belongs to doc only while the page still shows it under
    // the same generation; a reload or another document in between makes it
    // someone else's text.
    const uint64_t boundGeneration = editorBinding_.generation;
    const bool shown = isShownInEditor(doc);
    std::weak_ptr<OpenDocument> weakDoc = doc;
    auto weakSelf = weak_from_this();
    textHandoff_.run(
        current,
        [weakSelf, weakDoc, shown](TextHandoff::Completion completion) {
            auto self = weakSelf.lock();
            auto d = weakDoc.lock();
            if (!self || !d) return;
            if (!shown) {
                // Not in the page: the document already holds its latest text.
                completion(d->content);
                return;
            }
            self->editor_->requestText(storedText(weakDoc), std::move(completion));
        },
        [weakSelf, weakDoc, boundGeneration, action = std::move(action)](const std::string& text) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto d = weakDoc.lock();
            self->keepPageText(d, boundGeneration, text);
            // The action gets what the document holds, not the raw answer, because keepPageText
            // refuses the answer when the page was bound to something else meanwhile.
            action(d ? d->content : text);
        });
}

// The one gate through which requested page text enters a document for both withFreshText and
// fetchPageText. If the document was closed or the binding changed, the text is dropped and the
// content stays as last reported.
void MainWindowController::keepPageText(const std::shared_ptr<OpenDocument>& doc, uint64_t boundGeneration,
                                        std::string text) {
    if (doc && isOpen(doc) && isShownInEditor(doc) && editorBinding_.generation == boundGeneration)
        doc->content = std::move(text);
}

// Puts a document on the page and makes it the one that reports are accepted for. It checks the
// disk first, then resets the sidebar's outline, sends the text, and binds document and generation
// together. The caller sets the active document in the model beforehand.
void MainWindowController::loadIntoEditor(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited) {
    if (!doc) return;
    // Only the shown file is watched: one changed while another was shown is
    // caught here, before its old text goes back on the page.
    std::optional<ChangeKind> change = diskChange(doc);
    // A clean document simply takes over the new version from disk. One with unsaved changes keeps
    // its text and goes to the question below, since reading the file would discard the edits.
    if (change == ChangeKind::modified && !doc->isDirty()) {
        try {
            readIntoDocument(*doc);
            change.reset();
        } catch (const std::exception& error) {
            Log::info("[watch] 重新读取失败 %@: %@", doc->url.value_or(""), describe(error));
            // After a failed read the text already held goes on the page, and no question is asked
            // about a version that cannot be read.
            change.reset();
        }
    }
    if (change) {
        // Asked once the page shows the document.
        deps_.queue->post(weakly([doc, kind = *change](MainWindowController& self) {
            if (!self.isOpen(doc)) return;
            if (kind == ChangeKind::deleted) {
                if (!doc->diskStamp) return;
                // Clearing the stamp marks the deletion as already told, so a second posted notice
                // for the same document ends at the test above and the alert is not repeated.
                doc->diskStamp.reset();
                self.presentDeletedAlert(doc);
            } else if (self.diskChange(doc) == ChangeKind::modified) {
                self.presentExternalChangeAlert(doc);
            }
        }));
    }
    const bool markdown = doc->format.mode == ViewMode::markdown;
    if (sidebar_) {
        // The old document's headings go at once; the new ones come with the page's first report
        // after the load.
        sidebar_->setOutlineItems({});
        sidebar_->setShowOutlineSection(markdown);
        sidebar_->reloadOpenFilesAndOutline();
    }
    // The page's load of a text starts with handing it over: the message is
    // built and passed to the page's process here, which for a large text is
    // part of what loading it costs.
    const int64_t handOverAt = deps_.queue->nowMs();
    EditorDocument shown;
    shown.content = doc->content;
    shown.literal = !markdown;
    shown.encoding = doc->encoding;
    shown.lang = doc->format.lang;
    // Keeping edits on the page makes sense only when the page already shows this same document.
    // For another document the load has to go through, or the page would go on showing the earlier
    // one's text.
    shown.unlessEdited = unlessEdited && isShownInEditor(doc);
    if (doc->url) {
        std::string dir = FilePath::parent(*doc->url);
        if (!dir.empty()) shown.docDir = dir;
    }
    // Has to come before the load in two ways: the page may ask for the document's pictures as
    // soon as it has the text, and shown is moved away in the next statement. A document without a
    // file clears the folder.
    LocalImageAccess::shared().setDocumentFolder(shown.docDir);
    const uint64_t generation = editor_->loadDocument(std::move(shown));
    editorBinding_.generation = generation;
    loadSentAtMs_ = handOverAt;
    editorBinding_.document = doc;
    sourceModeActive_ = false;
    shownStats_ = DocStats{};
    editor_->statusView().update(shownStats_, doc->encoding, false);
    if (sidebar_) sidebar_->select(doc);
    refreshWindowTitle(doc);
    if (doc->url && !isWatched(doc->url)) fileWatcher_->watch(*doc->url);
}

// Opens a batch with a single page load. The files are read before the transition begins, each
// failure is collected, and the continuation adds the documents without activating them before
// choosing one to show. A file that is already open is not read again.
void MainWindowController::openFiles(const std::vector<std::string>& urls) {
    const auto unique = OpenFilesModel::uniqueURLs(urls);
    if (unique.empty()) return;
    auto failures = std::make_shared<std::vector<OpenFailure>>();
    auto loaded = std::make_shared<std::vector<std::shared_ptr<OpenDocument>>>();
    for (const auto& url : unique) {
        if (openFilesModel_.document(url)) continue;
        if (isDirectory(url)) {
            failures->push_back({FilePath::lastComponent(url), "这是文件夹，请使用「打开工作区」"});
            continue;
        }
        try {
            loaded->push_back(makeDocument(url));
        } catch (const std::exception& error) {
            Log::info("[openFile] 批量读取失败 %@: %@", url, describe(error));
            failures->push_back({FilePath::lastComponent(url), describe(error)});
        }
    }
    auto active = openFilesModel_.activeDocument();
    const uint64_t token = beginTransition();
    auto weakSelf = weak_from_this();
    auto continuation = [weakSelf, token, failures, loaded, unique, hadActive = active != nullptr,
                         weakActive = std::weak_ptr<OpenDocument>(active)](const std::string&) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Another switch or opening took over while the page was asked. The documents read here
        // are dropped, but the user still learns which files failed.
        if (self->textHandoff_.generation() != token) {
            self->presentOpenFailures(*failures);
            return;
        }
        std::shared_ptr<OpenDocument> lastAdded;
        for (const auto& doc : *loaded) {
            // Added without activation. The entry is looked up again by its path because the model
            // decides what it keeps for that path, which need not be this object.
            if (!self->isOpen(doc)) self->openFilesModel_.add(doc, false);
            auto entry = doc->url ? self->openFilesModel_.document(*doc->url) : doc;
            lastAdded = entry ? entry : doc;
        }
        // The last file asked for is shown. If that one failed, the last one added takes its
        // place: given a.md, b.md and a folder, the folder is refused and b.md is shown. If
        // nothing was added either, the present document stays.
        auto target = self->openFilesModel_.document(unique.back());
        if (!target) target = lastAdded;
        if (target && self->isOpen(target)) {
            auto previous = weakActive.lock();
            self->openFilesModel_.setActive(target);
            // Skips the load when the chosen file was already the active one and nothing new was
            // read, so opening the file on screen again leaves the page alone.
            if (!hadActive || target != previous || !loaded->empty()) self->loadIntoEditor(target);
            if (target->url && self->deps_.desktop) self->deps_.desktop->noteRecentDocument(*target->url);
            // The blank page shown for want of anything else gives way to the file.
            if (previous && previous != target && self->isUntouchedBlank(previous)) {
                self->cancelDraftFlush(previous);
                // Removal may change which document the model holds active, so the target is
                // activated again right after it.
                self->openFilesModel_.remove(previous);
                self->openFilesModel_.setActive(target);
                self->refreshAfterDocumentSetChange();
            }
        }
        self->presentOpenFailures(*failures);
    };
    if (!active) {
        continuation(std::string());
    } else {
        withFreshText(active, token, continuation);
    }
}

// The file is read before the transition begins, so a file that cannot be read leaves the shown
// document, its autosave and a waiting switch as they were.
void MainWindowController::openFile(const std::string& url) {
    if (auto open = openFilesModel_.document(url)) {
        switchTo(open);
        return;
    }
    std::shared_ptr<OpenDocument> doc;
    try {
        // Thrown to be caught just below, so a folder is logged and reported in the same way as a
        // file that cannot be read.
        if (isDirectory(url)) throw FileError::io("这是文件夹，请使用「打开工作区」");
        doc = makeDocument(url);
    } catch (const std::exception& error) {
        Log::info("[openFile] 读取失败 %@: %@", url, describe(error));
        presentOpenFailures({{FilePath::lastComponent(url), describe(error)}});
        return;
    }
    auto active = openFilesModel_.activeDocument();
    const uint64_t token = beginTransition();
    auto continuation = weakly([token, doc, weakActive = std::weak_ptr<OpenDocument>(active)](
                                   MainWindowController& self, const std::string&) {
        if (self.textHandoff_.generation() != token || self.isOpen(doc)) return;
        self.installLoadedDocument(doc, true);
        auto previous = weakActive.lock();
        if (previous && previous != doc && self.isUntouchedBlank(previous) && self.isOpen(doc)) {
            self.openFilesModel_.remove(previous);
            self.openFilesModel_.setActive(doc);
            self.refreshAfterDocumentSetChange();
        }
    });
    if (!active) {
        continuation(std::string());
    } else {
        withFreshText(active, token, continuation);
    }
}

// Folders become the workspace as they are met, while files are gathered and opened as one batch
// with one page load. A path that does not exist is counted as a file, and openFiles reports why
// it cannot be read.
void MainWindowController::openPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        if (isDirectory(path)) {
            openWorkspace(path, true);
        } else {
            files.push_back(path);
        }
    }
    if (!files.empty()) openFiles(files);
}

// With show false the document becomes active without going to the page. restoreSession uses this
// and loads the final choice itself.
void MainWindowController::installLoadedDocument(const std::shared_ptr<OpenDocument>& doc, bool activate,
                                                bool show) {
    openFilesModel_.add(doc, activate);
    auto entry = doc->url ? openFilesModel_.document(*doc->url) : doc;
    if (!entry) return;  // the model had no room for it
    if (activate && show) loadIntoEditor(entry);
    if (entry->url && deps_.desktop) deps_.desktop->noteRecentDocument(*entry->url);
}

void MainWindowController::switchTo(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc) return;
    auto active = openFilesModel_.activeDocument();
    if (doc == active) {
        // Choosing the active document while a switch to another is waiting for the page takes
        // that switch back: the transition clears the target and makes the waiting token stale.
        if (!pendingSwitchTarget_.expired()) beginTransition();
        return;
    }
    const uint64_t token = beginTransition();
    pendingSwitchTarget_ = doc;
    auto continuation = weakly([token, weakDoc = std::weak_ptr<OpenDocument>(doc)](MainWindowController& self,
                                                                                   const std::string&) {
        auto target = weakDoc.lock();
        // Choosing B and then C before the page answers leaves B's continuation with an older
        // token than the current generation, so it ends here and only C is shown. The target is
        // also held weakly and must still be the pending one.
        if (self.textHandoff_.generation() != token || !target || self.pendingSwitchTarget_.lock() != target) return;
        self.pendingSwitchTarget_.reset();
        if (!self.isOpen(target)) return;
        self.openFilesModel_.setActive(target);
        self.loadIntoEditor(target);
        if (self.sidebar_) self.sidebar_->select(target);
    });
    if (!active) {
        continuation(std::string());
    } else {
        withFreshText(active, token, continuation);
    }
}

// Keeps the window from having no document at all. It does nothing while any document is open.
void MainWindowController::ensureBlankDocument() {
    if (!openFilesModel_.documents.empty()) return;
    auto doc = makeBlankDocument();
    openFilesModel_.add(doc, true);
    loadIntoEditor(doc);
}

// Gathers a whole batch in one alert. Two failures give a headline with the count 2 and two lines
// of name and reason; a single failure gets the plain headline.
void MainWindowController::presentOpenFailures(const std::vector<OpenFailure>& failures) {
    if (failures.empty() || !deps_.dialogs) return;
    AlertRequest alert;
    alert.message = failures.size() == 1 ? "无法打开文件" : "有 " + std::to_string(failures.size()) + " 个文件无法打开";
    for (size_t i = 0; i < failures.size(); ++i) {
        if (i) alert.informativeText += "\n";
        alert.informativeText += "「" + failures[i].name + "」：" + failures[i].reason;
    }
    alert.buttons = {"好"};
    alert.style = AlertStyle::Warning;
    deps_.dialogs->alert(alert, [](int) {});
}

void MainWindowController::openDocument() {
    if (!deps_.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择要打开的文件";
    panel.chooseFiles = true;
    panel.chooseDirectories = false;
    panel.allowsMultiple = true;
    deps_.dialogs->openPanel(panel, weakly([](MainWindowController& self, std::vector<std::string> paths) {
        if (!paths.empty()) self.openFiles(paths);
    }));
}

void MainWindowController::openRecent(const std::string& url) {
    if (url.empty()) return;
    openFile(url);
}

void MainWindowController::clearRecentDocuments() {
    if (deps_.desktop) deps_.desktop->clearRecentDocuments();
}

// A link in a document without a file is resolved against an empty base. The value of the
// resolution is the path when it succeeded and the text for the user when it did not.
void MainWindowController::openRelativeLink(const std::string& href) {
    std::string base;
    if (auto active = openFilesModel_.activeDocument(); active && active->url) base = FilePath::parent(*active->url);
    auto resolution = NativeRelativeLink::resolve(href, base);
    if (resolution.isOK()) {
        openFile(resolution.value);
    } else if (deps_.dialogs) {
        deps_.dialogs->alert(AlertRequest{"无法打开链接", resolution.value, {"好"}, AlertStyle::Warning}, [](int) {});
    }
}

// MARK: - Saving

void MainWindowController::handleContentChanged(const std::string& text, const DocStats& stats,
                                                const std::vector<DocOutlineItem>& outline, bool sourceMode,
                                                uint64_t generation) {
    auto doc = openFilesModel_.activeDocument();
    // Reports still under way from an earlier load are refused here; stored under the document
    // active now, they would replace its text with another's.
    if (!editorBinding_.accepts(generation, openFilesModel_) || !isOpen(doc)) return;
    // The first accepted report after a load shows that the page has the text. With a transition
    // begun at 1000 ms, the text handed over at 1030 and the report at 1100, the hook gets 70 and
    // 100. The mark is cleared, so later edits are not timed.
    if (loadSentAtMs_) {
        const int64_t elapsed = deps_.queue->nowMs() - *loadSentAtMs_;
        loadSentAtMs_.reset();
        if (onDocumentShown) onDocumentShown(elapsed, deps_.queue->nowMs() - transitionStartedAtMs_);
    }
    doc->content = text;
    shownStats_ = stats;
    editor_->statusView().update(stats, doc->encoding, sourceMode);
    refreshWindowTitle(doc);
    if (sidebar_) {
        sidebar_->setShowOutlineSection(!sourceMode && doc->format.mode == ViewMode::markdown);
        sidebar_->setOutlineItems(sidebarOutline(outline));
    }
    sourceModeActive_ = sourceMode;
    scheduleSidebarDirtyRefresh();
    if (onContentAccepted) onContentAccepted();
    if (outsideChangeAfterAnswer_) recheckOutsideChangeAfterAnswer();
    if (!doc->url) {
        scheduleDraftFlush(doc);
    } else {
        scheduleAutoSave(doc, generation);
    }
}

// Each report restarts the delay, so a run of typing leads to one refresh of the sidebar after it
// pauses and not one per key.
void MainWindowController::scheduleSidebarDirtyRefresh() {
    if (sidebarRefreshItem_) sidebarRefreshItem_->cancel();
    sidebarRefreshItem_ = deps_.queue->after(sidebarRefreshDelayMs, weakly([](MainWindowController& self) {
        self.sidebarRefreshItem_.reset();
        auto active = self.openFilesModel_.activeDocument();
        if (self.sidebar_) {
            self.sidebar_->reloadOpenFilesAndOutline();
            if (active) self.sidebar_->select(active);
        }
        self.refreshWindowTitle(active);
    }));
}

// Restarts the delay at each edit. The previous timer is cancelled before the conditions are
// tested, so text brought back to its saved state, or autosave switched off, also ends a save that
// was already due. The generation ties the timer to this load of the page.
void MainWindowController::scheduleAutoSave(const std::shared_ptr<OpenDocument>& doc, uint64_t generation) {
    if (autoSaveItem_) autoSaveItem_->cancel();
    autoSaveItem_.reset();
    if (!settings_->values().autoSave || !doc || !doc->url || !doc->isDirty() || !isActive(doc) ||
        editorBinding_.generation != generation || !isShownInEditor(doc)) {
        return;
    }
    std::weak_ptr<OpenDocument> weakDoc = doc;
    autoSaveItem_ = deps_.queue->after(settings_->values().autoSaveDelay,
                                       weakly([weakDoc, generation](MainWindowController& self) {
        StepTimer step(self.onAutoSaveStep);
        auto doc = weakDoc.lock();
        self.autoSaveItem_.reset();
        // The document may have been closed, left or loaded again during the delay. The same
        // conditions are tested once more after the page has answered.
        auto stillBound = [&self, &doc, generation] {
            return doc && self.isActive(doc) && self.editorBinding_.generation == generation &&
                   self.isShownInEditor(doc);
        };
        if (!stillBound() || !doc->url || !doc->isDirty() || self.isSaving_) return;
        // The write still running reschedules autosave when it ends.
        if (self.backgroundWrite_) return;
        // The user has not answered about another program's version yet, or was
        // told that the file went away with its folder (an explicit save shows
        // why it cannot be written).
        if (self.isAwaitingExternalAnswer(doc) || (!doc->diskStamp && !isDirectory(FilePath::parent(*doc->url)))) {
            return;
        }
        // Held while the page is asked for its text, so that a timer firing in between does not
        // ask a second time.
        self.isSaving_ = true;
        // The epoch is copied now and compared when the answer comes, which shows whether a file
        // operation took place in between.
        self.editor_->requestText(storedText(weakDoc), [weakSelf = self.weak_from_this(), weakDoc, generation,
                                                         epoch = self.fileOperationEpoch_](std::string text) {
            auto self = weakSelf.lock();
            if (!self) return;
            StepTimer step(self->onAutoSaveStep);
            // Cleared before any of the returns below; left set on one of them, it would block
            // every later autosave.
            self->isSaving_ = false;
            auto doc = weakDoc.lock();
            if (!doc || !self->isActive(doc) || self->editorBinding_.generation != generation ||
                !self->isShownInEditor(doc)) {
                return;
            }
            // A file renamed or trashed while the page was asked is not the
            // file this save was for: writing would bring it back.
            if (self->fileOperationEpoch_ != epoch) {
                doc->content = std::move(text);
                // Renamed: the text is due under the new name, in its turn.
                if (doc->url && FileEngine::stamp(*doc->url)) self->scheduleAutoSave(doc, generation);
                return;
            }
            doc->content = std::move(text);
            // A question about another program's version may have come up while the page was
            // asked. The text is kept in the document, but the file waits for the answer.
            if (self->isAwaitingExternalAnswer(doc)) return;
            // The file is written off the main thread: a large document's
            // write and flush to disk never hold up typing.
            self->startBackgroundWrite(doc);
        });
    }));
}

// Passes no token, so the request starts its own handoff generation. The write runs on the main
// thread, unlike an autosave, and a document without a file goes to the save panel instead.
void MainWindowController::saveDocument() {
    auto doc = openFilesModel_.activeDocument();
    if (!doc) return;
    withFreshText(doc, std::nullopt, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc)](MainWindowController& self,
                                                                                        const std::string&) {
        auto doc = weakDoc.lock();
        if (!doc || !self.isActive(doc)) return;
        if (doc->url) {
            self.writeDocument(doc);
        } else {
            self.runSaveAsPanel(doc);
        }
    }));
}

void MainWindowController::saveDocumentAs() {
    auto doc = openFilesModel_.activeDocument();
    if (!doc) return;
    withFreshText(doc, std::nullopt, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc)](MainWindowController& self,
                                                                                        const std::string&) {
        auto doc = weakDoc.lock();
        if (doc && self.isActive(doc)) self.runSaveAsPanel(doc);
    }));
}

// Reports false through done when the panel is cancelled, cannot be shown, or outlives the
// document or the controller. Otherwise done is passed on to applySaveAsURL, which reports whether
// the file was written.
void MainWindowController::runSaveAsPanel(const std::shared_ptr<OpenDocument>& doc, std::function<void(bool)> done) {
    if (!deps_.dialogs || !doc) {
        if (done) done(false);
        return;
    }
    SavePanelRequest panel;
    panel.title = "存储为";
    panel.suggestedName = doc->url ? FilePath::lastComponent(*doc->url) : "未命名";
    if (doc->url) panel.directory = FilePath::parent(*doc->url);
    deps_.dialogs->savePanel(panel, [weakSelf = weak_from_this(), weakDoc = std::weak_ptr<OpenDocument>(doc),
                                     done](std::optional<std::string> path) {
        auto self = weakSelf.lock();
        auto doc = weakDoc.lock();
        if (!self || !doc || !path || path->empty()) {
            if (done) done(false);
            return;
        }
        std::string target = *path;
        // A Markdown note saved under a bare name stays Markdown.
        if (doc->format.mode == ViewMode::markdown && FilePath::extension(target).empty() &&
            FilePath::lastComponent(target).find('.') == std::string::npos) {
            // A Markdown note saved as notes becomes notes.md, while notes.txt is left as typed.
            // Looking for a dot anywhere in the name also leaves .notes alone.
            target += ".md";
        }
        self->applySaveAsURL(doc, target, done);
    });
}

void MainWindowController::applySaveAsURL(const std::shared_ptr<OpenDocument>& doc, const std::string& url,
                                          std::function<void(bool)> done) {
    // Never two documents on one file: the other one closes first (asking if it
    // has unsaved changes), or this save does not happen.
    if (auto other = openFilesModel_.document(url); other && other != doc) {
        // Once the other document is closed this method calls itself again; the path is then free
        // and the save goes on below. If the user cancels that close, or this document was closed
        // meanwhile, the save is given up.
        finishClose(other, false, weakly([doc, url, done](MainWindowController& self, bool closed) {
            if (!closed || !self.isOpen(doc)) {
                if (done) done(false);
                return;
            }
            self.applySaveAsURL(doc, url, done);
        }));
        return;
    }
    const auto oldURL = doc->url;
    const auto oldFormat = doc->format;
    // Worked out before the path changes, while the old path can still be compared with the
    // watcher's. An untitled document that is shown counts as well, so its new file is watched
    // from now on.
    const bool wasWatched = isWatched(oldURL) || (isShownInEditor(doc) && isActive(doc));
    auto newFormat = FormatRegistry::describe(FilePath::extension(url));
    const bool sameFormat = newFormat == oldFormat;
    doc->url = url;
    doc->format = newFormat;
    // The chosen file is replaced on purpose: nothing to compare it with.
    doc->diskStamp.reset();
    // Has to come before the write: prepareWrite compares the document's new path with the
    // watcher's file to decide whether the write must be marked as the program's own.
    if (wasWatched) fileWatcher_->retarget(oldURL, url);
    const bool saved = writeDocument(doc);
    if (deps_.desktop) deps_.desktop->noteRecentDocument(url);
    if (sameFormat || !isActive(doc)) {
        if (isActive(doc)) refreshWindowTitle(doc);
        if (sidebar_) sidebar_->reloadOpenFilesAndOutline();
    } else {
        // A new format may change how the page shows the text, for example Markdown saved as plain
        // text, so the document is loaded afresh. With the same format the page is left alone.
        loadIntoEditor(doc);
    }
    if (done) done(saved);
}

// The common check before an inline or a background write. It may put up the question about an
// outside change and return false; encoding and watched have meaning only after true. A true
// result must be followed by the write and by finishWrite, which closes the mark made on the
// watcher.
bool MainWindowController::prepareWrite(const std::shared_ptr<OpenDocument>& doc, std::string& encoding,
                                       bool& watched) {
    if (!doc || !doc->url) return false;
    // Never over another program's version without the user's answer.
    if (isAwaitingExternalAnswer(doc)) return false;
    if (diskChange(doc) == ChangeKind::modified) {
        Log::info("[save] 文件已被其他程序修改，等待确认 %@", *doc->url);
        presentExternalChangeAlert(doc);
        return false;
    }
    watched = isWatched(doc->url);
    // Marked before the file is touched, so that the watcher does not report the coming write as a
    // change by another program.
    if (watched) fileWatcher_->markSelfWrite();
    // Under the keep setting the file stays in its own encoding, otherwise it is written as UTF-8.
    // An encoding that cannot hold the text gives way to UTF-8 too: Latin-1, for instance, has no
    // place for a Chinese character.
    encoding = settings_->values().saveEncoding == "keep" ? doc->encoding : std::string("utf-8");
    if (!FileEngine::canEncode(doc->content, encoding)) encoding = "utf-8";
    return true;
}

// Writes at once and returns whether the file now holds the text. The background write is settled
// first, since otherwise an autosave with older text could land on the file after this newer one.
bool MainWindowController::writeDocument(const std::shared_ptr<OpenDocument>& doc) {
    settleBackgroundWrite();
    std::string encoding;
    bool watched = false;
    if (!prepareWrite(doc, encoding, watched)) return false;
    const std::string url = *doc->url;
    std::optional<std::string> failure;
    std::optional<DiskStamp> stamp;
    try {
        FileEngine::write(url, doc->content, encoding);
        stamp = FileEngine::stamp(url);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    return finishWrite(doc, url, doc->content, encoding, watched, failure, stamp);
}

// The common end of both kinds of write, on the main thread. The watcher's mark is closed first,
// on failure too, so that later changes by other programs are noticed again. The document's own
// state changes only after success.
bool MainWindowController::finishWrite(const std::shared_ptr<OpenDocument>& doc, const std::string& url,
                                       const std::string& text, const std::string& encoding, bool watched,
                                       const std::optional<std::string>& failure,
                                       const std::optional<DiskStamp>& stamp) {
    if (watched) fileWatcher_->confirmSelfWrite();
    if (failure) {
        Log::info("[save] 写入失败 %@: %@", url, *failure);
        presentError(*failure);
        return false;
    }
    if (watched) fileWatcher_->rebuildIfWatching(url);
    // Renamed or saved elsewhere meanwhile: that file is the document's now.
    if (!isOpen(doc) || doc->url != url) return true;
    // Later checks of the disk compare the file with this stamp, so it has to describe the version
    // just written.
    doc->diskStamp = stamp;
    // The file now holds UTF-8 where the document's own encoding could not carry the text.
    if (encoding == "utf-8" && settings_->values().saveEncoding == "keep") doc->encoding = "utf-8";
    // Takes the text that was written, not the present content. If ab went to the file while the
    // user typed on to abc, the saved text is ab and the document still counts as changed.
    doc->lastSavedContent = text;
    // The file now holds the text, so the draft behind it is deleted. The pending draft timer is
    // cancelled below, or it could write a draft again for a document that has just been saved.
    if (doc->draftID) {
        DraftStore::deleteDraft(*doc->draftID);
        doc->draftID.reset();
    }
    cancelDraftFlush(doc);
    if (isActive(doc)) {
        refreshWindowTitle(doc);
        // The encoding may have changed; the counts stay those of the page.
        if (isShownInEditor(doc)) editor_->statusView().update(shownStats_, doc->encoding, sourceModeActive_);
    }
    if (sidebar_) sidebar_->reloadOpenFilesAndOutline();
    return true;
}

void MainWindowController::startBackgroundWrite(const std::shared_ptr<OpenDocument>& doc) {
    settleBackgroundWrite();
    auto write = std::make_shared<BackgroundWrite>();
    if (!prepareWrite(doc, write->encoding, write->watched)) return;
    write->doc = doc;
    write->url = *doc->url;
    write->text = doc->content;
    backgroundWrite_ = write;
    // Without a background runner the same object is written on this thread: settling finds it
    // still queued and performs it.
    if (!deps_.runInBackground) {
        settleBackgroundWrite();
        return;
    }
    deps_.runInBackground([write, queue = deps_.queue, weakSelf = weak_from_this()] {
        // Does nothing if the main thread has taken over the write already. The closure shares
        // ownership of the write, so it stays valid even when the controller has let go of it.
        write->run();
        queue->post([write, weakSelf] {
            auto self = weakSelf.lock();
            // The write was settled earlier by a save, a close or a newer write. Comparing the
            // objects makes sure that each result is applied once.
            if (!self || self->backgroundWrite_ != write) return;
            StepTimer step(self->onAutoSaveStep);
            self->settleBackgroundWrite();
        });
    });
}

bool MainWindowController::isBeingWritten(const std::shared_ptr<OpenDocument>& doc) const {
    return backgroundWrite_ && backgroundWrite_->doc.lock() == doc;
}

void MainWindowController::settleBackgroundWrite() {
    // Taken out of the member before anything else, so that code reached from finishWrite, such as
    // the error alert, finds no write to settle a second time.
    auto write = std::move(backgroundWrite_);
    backgroundWrite_.reset();
    if (!write) return;
    write->wait();
    auto doc = write->doc.lock();
    if (!doc) return;
    const bool written =
        finishWrite(doc, write->url, write->text, write->encoding, write->watched, write->failure, write->stamp);
    // Typed while the file was written: that text's autosave is due too. (A
    // failed write waits for the next edit, as before: no error every delay.)
    if (written && isOpen(doc) && doc->isDirty() && isActive(doc) && isShownInEditor(doc))
        scheduleAutoSave(doc, editorBinding_.generation);
}

// MARK: - Drafts

void MainWindowController::writeDraft(OpenDocument& doc) {
    // The drafts behind open documents stay, however old: an unedited one is
    // never written again, so its file is all there is of its text.
    std::set<std::string> open;
    for (const auto& d : openFilesModel_.documents) {
        if (d->draftID) open.insert(*d->draftID);
    }
    DraftStore::write(doc, open);
}

void MainWindowController::scheduleDraftFlush(const std::shared_ptr<OpenDocument>& doc) {
    cancelDraftFlush(doc);
    // The address serves as a key and is not dereferenced; the document itself is reached through
    // the weak pointer. Closing a document cancels its entry, so a later document at the same
    // address does not inherit the timer.
    const OpenDocument* key = doc.get();
    draftItems_[key] = deps_.queue->after(draftFlushDelayMs, weakly([key, weakDoc = std::weak_ptr<OpenDocument>(doc)](
                                                                        MainWindowController& self) {
        self.draftItems_.erase(key);
        auto doc = weakDoc.lock();
        if (doc && self.isOpen(doc) && doc->needsDraft()) self.writeDraft(*doc);
    }));
}

void MainWindowController::cancelDraftFlush(const std::shared_ptr<OpenDocument>& doc) {
    auto it = draftItems_.find(doc.get());
    if (it == draftItems_.end()) return;
    it->second->cancel();
    draftItems_.erase(it);
}

// Writes every draft that is due without waiting for its delay. The timers are dropped afterwards
// because they would have nothing left to write.
void MainWindowController::flushDraftsNow() {
    for (const auto& doc : openFilesModel_.documents) {
        if (doc->needsDraft()) writeDraft(*doc);
    }
    for (auto& [key, timer] : draftItems_) timer->cancel();
    draftItems_.clear();
}

std::string MainWindowController::draftTitle(const std::string& text) { return kestro::draftTitle(text); }

// The outgoing document's text is fetched before the blank one is loaded, since the page gives up
// the old text with the load.
void MainWindowController::newDocument() {
    auto active = openFilesModel_.activeDocument();
    const uint64_t token = beginTransition();
    withFreshText(active, token, weakly([token](MainWindowController& self, const std::string&) {
        if (self.textHandoff_.generation() != token) return;
        auto doc = self.makeBlankDocument();
        self.openFilesModel_.add(doc, true);
        self.loadIntoEditor(doc);
        self.refreshAfterDocumentSetChange();
    }));
}

void MainWindowController::openDraft(const std::string& id) {
    // Anything that is not a UUID is ignored before the store is asked.
    if (!isUuid(id)) return;
    const auto drafts = DraftStore::list();
    // Draft ids are compared in their upper-case form, as the store names its files.
    auto draft = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.id == asciiUpper(id); });
    if (draft == drafts.end()) return;
    // A draft that is open already is switched to. A second document with the same id would leave
    // two texts competing for one draft file.
    for (const auto& doc : openFilesModel_.documents) {
        if (doc->draftID && asciiUpper(*doc->draftID) == draft->id) {
            switchTo(doc);
            return;
        }
    }
    auto doc = makeDraftDocument(*draft);
    auto active = openFilesModel_.activeDocument();
    const uint64_t token = beginTransition();
    withFreshText(active, token, weakly([token, doc](MainWindowController& self, const std::string&) {
        if (self.textHandoff_.generation() != token) return;
        self.openFilesModel_.add(doc, true);
        self.loadIntoEditor(doc);
        self.refreshAfterDocumentSetChange();
    }));
}

void MainWindowController::deleteDraft(const std::string& id) {
    if (!isUuid(id) || !deps_.dialogs) return;
    const auto drafts = DraftStore::list();
    auto draft = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.id == asciiUpper(id); });
    if (draft == drafts.end()) return;
    // Copied because the list of drafts is local to this call, while the answer to the alert may
    // come after it has returned.
    const std::string draftId = draft->id;
    AlertRequest alert{"删除草稿「" + draft->title + "」？此操作不可撤销。", "", {"删除", "取消"}, AlertStyle::Warning};
    deps_.dialogs->alert(alert, weakly([draftId](MainWindowController& self, int button) {
        if (button != 0) return;
        DraftStore::deleteDraft(draftId);
        // The document is looked up first and removed after the loop, since removing it inside
        // would change the list being walked.
        std::shared_ptr<OpenDocument> open;
        for (const auto& doc : self.openFilesModel_.documents) {
            if (doc->draftID && asciiUpper(*doc->draftID) == draftId) open = doc;
        }
        if (open) {
            self.beginTransition();
            // A flush still pending would write the deleted draft back to disk.
            self.cancelDraftFlush(open);
            const bool wasActive = self.isActive(open);
            self.openFilesModel_.remove(open);
            self.showDocumentAfterRemoval(open, wasActive);
        }
        self.refreshAfterDocumentSetChange();
    }));
}

// Nothing to show when the removed document was not the active one. Otherwise the page gets the
// document the model made active, or a blank one when the list is empty; with no file left on the
// page the watcher stops too.
void MainWindowController::showDocumentAfterRemoval(const std::shared_ptr<OpenDocument>&, bool wasActive) {
    if (!wasActive) return;
    if (auto next = openFilesModel_.activeDocument()) {
        loadIntoEditor(next);
    } else {
        fileWatcher_->stop();
        ensureBlankDocument();
    }
}

// MARK: - Closing

void MainWindowController::closeDocument(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc || !isOpen(doc)) return;
    // The page may hold keys the active document has not seen, so its text is fetched before
    // deciding whether there are unsaved changes. Any other document has its latest text already
    // and is closed directly.
    if (isActive(doc)) {
        const uint64_t token = beginTransition();
        withFreshText(doc, token, weakly([token, doc](MainWindowController& self, const std::string&) {
            if (self.textHandoff_.generation() != token || !self.isOpen(doc)) return;
            self.finishClose(doc, false);
        }));
    } else {
        finishClose(doc, false);
    }
}

void MainWindowController::closeActiveDocument() { closeDocument(openFilesModel_.activeDocument()); }

// Without dialogs the answer is cancel, so nothing unsaved is closed unasked. Any button index
// other than 0 and 1 counts as cancel as well.
void MainWindowController::confirmSave(const std::shared_ptr<OpenDocument>& doc, std::function<void(SaveChoice)> done) {
    if (!deps_.dialogs) {
        done(SaveChoice::cancel);
        return;
    }
    AlertRequest alert{"「" + doc->displayName() + "」有未保存的修改", "如果关闭前不保存，修改将只保留在草稿箱。",
                    {"保存", "不保存", "取消"}, AlertStyle::Warning};
    deps_.dialogs->alert(alert, [done = std::move(done)](int button) {
        done(button == 0 ? SaveChoice::save : button == 1 ? SaveChoice::dontSave : SaveChoice::cancel);
    });
}

// Does nothing for a clean document. An untitled one writes its own draft, while a file's text
// goes into a temporary document with an empty saved text, which makes it count as changed. The
// file on disk and the open document are left as they are.
void MainWindowController::keepAsDraft(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc->isDirty()) return;
    if (!doc->url) {
        writeDraft(*doc);
        return;
    }
    // A file's unsaved text goes to a draft of its own; the file stays as it was.
    OpenDocument copy(std::nullopt, std::nullopt, doc->content, "", "utf-8", FormatRegistry::describe(".md"));
    writeDraft(copy);
    Log::info("[close] 未保存的修改已存入草稿 %@", copy.draftID.value_or(""));
}

// Removes a document, asking first if it has unsaved changes. done gets true only after the
// removal, and false on cancel, on a failed save, or when the document was closed by other means
// meanwhile. With alreadyTrashed there is no file left to save to, so changed text becomes a draft
// without a question.
void MainWindowController::finishClose(const std::shared_ptr<OpenDocument>& doc, bool alreadyTrashed,
                                       std::function<void(bool)> done) {
    // Whether it has unsaved changes depends on an autosave still writing it.
    if (isBeingWritten(doc)) settleBackgroundWrite();
    auto complete = [weakSelf = weak_from_this(), doc, done](bool) {
        auto self = weakSelf.lock();
        // The alert or the save panel may have been open for a long time, so the document is
        // looked up again before it is removed.
        if (!self || !self->isOpen(doc)) {
            if (done) done(false);
            return;
        }
        self->cancelDraftFlush(doc);
        self->beginTransition();
        // Asked before the removal, because the model no longer counts the document as active
        // afterwards.
        const bool wasActive = self->isActive(doc);
        self->openFilesModel_.remove(doc);
        self->showDocumentAfterRemoval(doc, wasActive);
        self->refreshAfterDocumentSetChange();
        if (done) done(true);
    };
    if (!doc->isDirty() || alreadyTrashed) {
        if (alreadyTrashed) keepAsDraft(doc);
        complete(true);
        return;
    }
    confirmSave(doc, weakly([doc, complete, done](MainWindowController& self, SaveChoice choice) {
        if (!self.isOpen(doc)) {
            if (done) done(false);
            return;
        }
        switch (choice) {
        case SaveChoice::cancel:
            if (done) done(false);
            return;
        case SaveChoice::dontSave:
            self.keepAsDraft(doc);
            complete(true);
            return;
        case SaveChoice::save:
            if (!doc->url) {
                self.runSaveAsPanel(doc, [complete, done](bool saved) {
                    if (saved) {
                        complete(true);
                    } else if (done) {
                        done(false);
                    }
                });
            } else if (self.writeDocument(doc)) {
                complete(true);
            } else if (done) {
                // The error is on screen; the document stays open with its text.
                done(false);
            }
            return;
        }
    }));
}

// Passes true to done when the window may close: nothing is unsaved, the user declined to save, or
// all the files were written. With unsaved changes and no dialogs the answer is false.
void MainWindowController::confirmCloseIfDirty(std::function<void(bool)> done) {
    auto ask = weakly([done](MainWindowController& self, const std::string&) {
        // An autosave still writing decides whether its document is saved.
        self.settleBackgroundWrite();
        std::vector<std::shared_ptr<OpenDocument>> dirty;
        for (const auto& doc : self.openFilesModel_.documents) {
            if (doc->isDirty()) dirty.push_back(doc);
        }
        if (dirty.empty() || !self.deps_.dialogs) {
            done(dirty.empty());
            return;
        }
        AlertRequest alert;
        alert.message = dirty.size() == 1 ? "「" + dirty.front()->displayName() + "」有未保存的修改"
                                          : "有 " + std::to_string(dirty.size()) + " 个文件未保存";
        alert.informativeText = "是否保存全部修改？";
        alert.buttons = {"保存全部", "不保存", "取消"};
        alert.style = AlertStyle::Warning;
        self.deps_.dialogs->alert(alert, [weakSelf = self.weak_from_this(), dirty, done](int button) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (button == 0) {
                self->saveAllForClose(dirty, done);
            } else {
                done(button == 1);
            }
        });
    });
    // Decide on the page's latest text, so the last keystrokes count. A
    // request of its own: a save or a switch asking the page meanwhile must not
    // leave the close waiting for ever.
    fetchPageText(openFilesModel_.activeDocument(), [ask]() mutable { ask(std::string()); });
}

// Goes on after a failed write, so one bad file does not keep the others from being saved.
// Untitled documents are passed over here; persistSession, which follows an agreed close, stores
// them as drafts.
void MainWindowController::saveAllForClose(const std::vector<std::shared_ptr<OpenDocument>>& docs,
                                           std::function<void(bool)> done) {
    bool allWritten = true;
    for (const auto& doc : docs) {
        if (doc->url && isOpen(doc) && !writeDocument(doc)) allWritten = false;
    }
    // A file that could not be written keeps the window open with its text.
    done(allWritten);
}

void MainWindowController::windowShouldClose(std::function<void(bool)> done) {
    // A second request while the question is on screen is dropped without calling its done, so the
    // user sees one alert.
    if (closingWindow_) return;
    closingWindow_ = true;
    confirmCloseIfDirty(weakly([done](MainWindowController& self, bool ok) {
        self.closingWindow_ = false;
        if (!ok) {
            if (done) done(false);
            return;
        }
        // Remembers the answer, so that quitting the program after the window has closed does not
        // ask a second time. The session is stored before the view closes, while the documents are
        // still there to be listed.
        self.closeConfirmResolved_ = true;
        self.persistSession();
        self.terminal_->pty().disposeAll();
        if (done) done(true);
        if (self.view_) self.view_->close();
    }));
}

// Once the question has been settled, by closing the window or by an earlier quit, the session is
// stored again and the program may end at once.
void MainWindowController::applicationShouldTerminate(std::function<void(bool)> done) {
    if (closeConfirmResolved_) {
        persistSession();
        done(true);
        return;
    }
    confirmCloseIfDirty(weakly([done](MainWindowController& self, bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        self.closeConfirmResolved_ = true;
        self.persistSession();
        self.terminal_->pty().disposeAll();
        done(true);
    }));
}

// Asks the page directly and leaves textHandoff_ alone, so it neither makes a waiting switch stale
// nor is superseded by one. done is not called if the controller is gone when the answer comes.
void MainWindowController::fetchPageText(const std::shared_ptr<OpenDocument>& doc, std::function<void()> done) {
    if (!doc || !isShownInEditor(doc)) {
        // Not in the page: the document already holds its latest text.
        done();
        return;
    }
    const uint64_t boundGeneration = editorBinding_.generation;
    std::weak_ptr<OpenDocument> weakDoc = doc;
    editor_->requestText(storedText(weakDoc), [weakSelf = weak_from_this(), weakDoc, boundGeneration,
                                               done = std::move(done)](std::string text) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->keepPageText(weakDoc.lock(), boundGeneration, std::move(text));
        done();
    });
}

// May be called several times. Callers that come while the work is under way only join the list
// and are told together at its end; one that comes after it is told at once, and nothing is stored
// twice.
void MainWindowController::persistForEmergency(std::function<void()> done) {
    if (done) emergencyWaiters_.push_back(std::move(done));
    if (emergencyPersisted_) {
        finishEmergency();
        return;
    }
    if (emergencyDeadline_) return;  // under way already
    // Whichever comes first: the page's settled text, or the deadline for a
    // page that never answers. Nothing later supersedes either.
    emergencyDeadline_ = deps_.queue->after(emergencyDeadlineMs, weakly([](MainWindowController& self) {
        self.finishEmergency();
    }));
    // With no previous answer the first one cannot settle the text, so a shown document is asked
    // at least twice unless the deadline comes first.
    askPageUntilSettled(openFilesModel_.activeDocument(), std::nullopt);
}

// Keys typed right before the signal may still be on their way to the page
// (the web view hands them over one at a time, each after the page took the
// one before): the text is asked for again after a pause until two answers agree.
void MainWindowController::askPageUntilSettled(const std::shared_ptr<OpenDocument>& doc,
                                               std::optional<std::string> previous) {
    if (emergencyPersisted_ || !doc || !isShownInEditor(doc)) {
        finishEmergency();
        return;
    }
    // Answers of ab, abc and abc end the asking at the third, the first that equals the one
    // before. A document that is closed or leaves the page ends it as well, with what is held by
    // then.
    fetchPageText(doc, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc), previous](MainWindowController& self) {
        auto doc = weakDoc.lock();
        if (self.emergencyPersisted_ || !doc || !self.isShownInEditor(doc) || (previous && *previous == doc->content)) {
            self.finishEmergency();
            return;
        }
        self.emergencySettle_ = self.deps_.queue->after(
            emergencySettleMs, self.weakly([weakDoc, text = doc->content](MainWindowController& self) {
                self.askPageUntilSettled(weakDoc.lock(), text);
            }));
    }));
}

// Reached from the settled text and from the deadline alike; whichever comes second finds the work
// done. The waiters are moved out before they are called, so one that calls persistForEmergency
// again does not change the list being walked.
void MainWindowController::finishEmergency() {
    persistForEmergencyNow();
    auto waiters = std::move(emergencyWaiters_);
    emergencyWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

void MainWindowController::persistForEmergencyNow() {
    if (emergencyPersisted_) return;
    // Set before the work, so that a timer or a call arriving meanwhile does not start it again.
    emergencyPersisted_ = true;
    if (emergencyDeadline_) emergencyDeadline_->cancel();
    if (emergencySettle_) emergencySettle_->cancel();
    persistEverythingAsDrafts();
}

void MainWindowController::persistEverythingAsDrafts() {
    // A file still being written is written first: its text is saved, not a draft.
    settleBackgroundWrite();
    for (const auto& doc : openFilesModel_.documents) {
        // Files only: untitled documents are written by flushDraftsNow inside persistSession. The
        // files themselves are not overwritten, since nobody has agreed to a save.
        if (doc->url && doc->isDirty()) keepAsDraft(doc);
    }
    persistSession();
    terminal_->pty().disposeAll();
}

// MARK: - Session and workspace

void MainWindowController::persistSession() {
    // The drafts go first, so they are on disk before the session is recorded. The session lists
    // files only; drafts are found through their own store at the next start.
    flushDraftsNow();
    Session session;
    auto active = openFilesModel_.activeDocument();
    for (const auto& doc : openFilesModel_.documents) {
        if (doc->url && session.openFiles.size() < maxSessionFiles) session.openFiles.push_back(*doc->url);
    }
    if (active && active->url) {
        session.activeFile = *active->url;
        // The active file is always among the restored ones.
        if (std::find(session.openFiles.begin(), session.openFiles.end(), *active->url) == session.openFiles.end()) {
            // Makes room at the end for the active file. With a bound of 3 and a, b, c, d open, d
            // being active, the list a, b, c becomes a, b, d.
            if (session.openFiles.size() >= maxSessionFiles) session.openFiles.pop_back();
            session.openFiles.push_back(*active->url);
        }
    }
    if (workspaceStore_->rootURL()) session.workspace = *workspaceStore_->rootURL();
    SessionStore::persist(session);
}

// Brings back the workspace, then the files, then the drafts, and fills an empty window last. The
// first-run test has to come before the rest, while the absence of a session file still tells
// something.
void MainWindowController::restoreSession() {
    // Nothing was ever recorded: the very first start.
    const bool firstRun = !exists(SessionStore::sessionFileURL()) && DraftStore::list().empty();
    Session session = SessionStore::load().value_or(Session{});
    if (session.workspace && isDirectory(*session.workspace)) openWorkspace(*session.workspace, false);
    for (const auto& path : SessionStore::orderForRestore(session.openFiles, session.activeFile)) {
        // A file that has gone since the last session is passed over silently; one that exists but
        // cannot be read is reported.
        if (!exists(path)) continue;
        if (openFilesModel_.document(path)) continue;
        std::shared_ptr<OpenDocument> doc;
        try {
            if (isDirectory(path)) throw FileError::io("这是文件夹，请使用「打开工作区」");
            doc = makeDocument(path);
        } catch (const std::exception& error) {
            Log::info("[openFile] 读取失败 %@: %@", path, describe(error));
            presentOpenFailures({{FilePath::lastComponent(path), describe(error)}});
            continue;
        }
        // Each one becomes active in turn, as if opened, but only the one
        // active at the end goes to the page: one load instead of ten.
        installLoadedDocument(doc, true, false);
    }
    if (session.activeFile) {
        // Each restored file was made active in turn, so the one recorded as active may have to be
        // chosen again before the single load below.
        if (auto doc = openFilesModel_.document(*session.activeFile); doc && !isActive(doc)) openFilesModel_.setActive(doc);
    }
    if (auto active = openFilesModel_.activeDocument(); active && !isShownInEditor(active)) loadIntoEditor(active);
    for (const auto& draft : DraftStore::list()) {
        // Restored files come first; drafts stop at the bound instead of pushing them out.
        if (openFilesModel_.documents.size() >= OpenFilesModel::maxDocuments) break;
        auto doc = makeDraftDocument(draft);
        // A draft becomes active only when no file was restored; the first one then goes on the
        // page and the others stay in the list.
        const bool activate = !openFilesModel_.activeDocument();
        openFilesModel_.add(doc, activate);
        if (activate && isActive(doc)) loadIntoEditor(doc);
    }
    if (firstRun && openFilesModel_.documents.empty()) {
        // A tour that is nobody's file: nothing is written unless the user saves it.
        auto welcome = std::make_shared<OpenDocument>(std::nullopt, std::nullopt, welcomeDocumentText(),
                                                      welcomeDocumentText(), "utf-8", FormatRegistry::describe(".md"));
        // Remembered so that isUntouchedBlank knows it: an unedited welcome text gives way to the
        // first file opened, although it is not empty.
        welcomeDocument_ = welcome;
        openFilesModel_.add(welcome, true);
        loadIntoEditor(welcome);
    }
    ensureBlankDocument();
    if (auto active = openFilesModel_.activeDocument(); active && sidebar_) sidebar_->select(active);
}

// MARK: - Images

void MainWindowController::importPastedImages(const std::vector<EditorViewController::PastedImage>& items) {
    // Needs a Markdown document with a file, since the pictures are stored beside it. Each one is
    // handled by itself, so a picture that fails does not hold back the ones after it.
    auto doc = openFilesModel_.activeDocument();
    if (!doc || doc->format.mode != ViewMode::markdown) return;
    if (!doc->url) {
        if (deps_.dialogs) {
            deps_.dialogs->alert(AlertRequest{"请先保存文档后再插入图片", "粘贴的图片需要保存到文档同目录的 assets/ 文件夹。",
                                           {"好"}, AlertStyle::Warning},
                                 [](int) {});
        }
        return;
    }
    const std::string docDir = FilePath::parent(*doc->url);
    for (const auto& item : items) {
        auto stored = PastedImages::store(item, docDir);
        if (stored.error) {
            // An empty error means that the picture was not stored but there is nothing to tell
            // the user.
            if (!stored.error->empty()) presentError(*stored.error);
            continue;
        }
        editor_->format("image", {{"src", stored.src}, {"alt", stored.alt}});
    }
}

void MainWindowController::pickImageAndInsert() {
    auto doc = openFilesModel_.activeDocument();
    if (!doc || !deps_.dialogs) return;
    OpenPanelRequest panel;
    panel.title = "选择图片";
    panel.chooseFiles = true;
    panel.allowsMultiple = false;
    panel.extensions = {"png", "jpg", "jpeg", "gif", "webp"};
    deps_.dialogs->openPanel(panel, weakly([](MainWindowController& self, std::vector<std::string> paths) {
        // The active document may have changed while the panel was open, so it is asked for again
        // and the reference is made relative to the present one.
        auto doc = self.openFilesModel_.activeDocument();
        if (paths.empty() || !doc) return;
        std::string base;
        if (doc->url) {
            base = FilePath::parent(*doc->url);
        } else if (char* cwd = ::getcwd(nullptr, 0)) {
            base = cwd;
            std::free(cwd);
        }
        // The user chose this picture: it may show wherever it lies.
        LocalImageAccess::shared().allowFile(paths.front());
        self.editor_->format("image", {{"src", PastedImages::reference(paths.front(), base)}});
    }));
}

// MARK: - Terminal

void MainWindowController::ensureTerminalLoaded() {
    // Loads the terminal page once. The flag is set only when there is a web view, so a call made
    // without one does not use up the single load.
    if (terminalLoaded_ || !deps_.terminalWebView) return;
    terminalLoaded_ = true;
    auto pages = deps_.pageLocator ? deps_.pageLocator() : EditorViewController::webResourcesBaseURL();
    terminal_->loadView(deps_.terminalWebView, pages);
}

// The page is loaded before the terminal is shown. A shell starts in the workspace folder if there
// is one, else beside the active file; with neither, no folder is passed on.
void MainWindowController::toggleTerminal() {
    if (!view_) return;
    ensureTerminalLoaded();
    const bool show = !view_->isTerminalVisible();
    std::optional<std::string> cwd;
    if (workspaceStore_->rootURL()) {
        cwd = *workspaceStore_->rootURL();
    } else if (auto doc = openFilesModel_.activeDocument(); doc && doc->url) {
        cwd = FilePath::parent(*doc->url);
    }
    terminal_->setVisible(show, cwd);
    view_->setTerminalVisible(show);
}

} // namespace kestro
