/*
 * Takes the page's text into the active document and writes documents to disk: on request, under a
 * new name, or by itself after a pause. Both kinds of page report end in reportTaken, which
 * schedules a draft for a document without a file and an autosave for one with a file. An explicit
 * save writes before it returns, while autosave asks the page for its text and then hands a
 * planned write to the background. The context's writeUnderWay holds that one write, and
 * settleBackgroundWrite must collect it before another starts. Where another program changed the
 * file, the user is asked instead of the file being written.
 */
#include "workflows/DocumentSaver.h"

#include "model/BackgroundWrite.h"
#include "model/DocumentWriter.h"
#include "model/FileEngine.h"
#include "model/FilePath.h"
#include "model/TextEdits.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DraftKeeper.h"
#include "workflows/OutsideChanges.h"
#include "workflows/PageHandoff.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowContext.h"

#include <chrono>

namespace kestro {

namespace {

// Times one main-thread step for a benchmark hook, when one is set.
class StepTimer {
public:
    explicit StepTimer(const std::function<void(double)>& report) : report_(report) {
        if (report_) started_ = std::chrono::steady_clock::now();
    }
    // Reporting on leaving the scope also measures the steps that return early.
    ~StepTimer() {
        if (report_) report_(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count());
    }
    // A copy would report the same step twice.
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;

private:
    // Held by reference, so the hook must outlive the timer.
    const std::function<void(double)>& report_;
    std::chrono::steady_clock::time_point started_;
};

std::vector<SidebarOutlineItem> sidebarOutline(const std::vector<DocOutlineItem>& outline) {
    std::vector<SidebarOutlineItem> items;
    items.reserve(outline.size());
    for (const auto& item : outline) items.push_back({item.level, item.text, item.pos});
    return items;
}

} // namespace

DocumentSaver::DocumentSaver(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                             std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts,
                             std::shared_ptr<OutsideChanges> outside, std::shared_ptr<VersionKeeper> versions)
    : ctx_(std::move(context)),
      chrome_(std::move(chrome)),
      handoff_(std::move(handoff)),
      drafts_(std::move(drafts)),
      outside_(std::move(outside)),
      versions_(std::move(versions)) {}

DocumentSaver::~DocumentSaver() { cancelAutoSave(); }

// The whole text replaces the document's. A report of another generation than the page's binding
// accepts is dropped, or a late one could put one document's text into another.
void DocumentSaver::handleContentChanged(const std::string& text, const DocStats& stats,
                                         const std::vector<DocOutlineItem>& outline, bool sourceMode,
                                         uint64_t generation) {
    auto& ctx = *ctx_;
    auto doc = ctx.activeDocument();
    if (!ctx.binding.accepts(generation, ctx.openFiles) || !ctx.isOpen(doc)) return;
    // Told before the update, while the document still holds the old text; the length passed is
    // that of the new text in UTF-16 units.
    if (versions_) versions_->beforeChange(doc, Utf16::length(text));
    doc->updateContent(text);
    reportTaken(doc, stats, &outline, sourceMode, generation);
}

// The same for a list of edits. False means that the document did not take the report, and then
// neither the window nor the timers are touched.
bool DocumentSaver::handleContentEdited(const ContentEdits& edits, const DocStats& stats,
                                        const std::vector<DocOutlineItem>* outline, bool sourceMode,
                                        uint64_t generation) {
    auto& ctx = *ctx_;
    auto doc = ctx.activeDocument();
    if (!ctx.binding.accepts(generation, ctx.openFiles) || !ctx.isOpen(doc)) return false;
    // Skipped when the length stays the same: going from 100 units to 101 calls it, replacing one
    // letter by another does not.
    if (doc->utf16Length() != edits.length16 && versions_) versions_->beforeChange(doc, edits.length16);
    const EditOutcome outcome = doc->applyEdits(edits.edits, edits.length16, edits.check);
    if (outcome != EditOutcome::applied) return false;
    reportTaken(doc, stats, outline, sourceMode, generation);
    return true;
}

// The common end of both reports, run once the document holds the new text. A null outline means
// that none was sent, and the sidebar keeps the items it has.
void DocumentSaver::reportTaken(const std::shared_ptr<OpenDocument>& doc, const DocStats& stats,
                                const std::vector<DocOutlineItem>* outline, bool sourceMode, uint64_t generation) {
    auto& ctx = *ctx_;
    handoff_->noteReportTaken();
    ctx.shownStats = stats;
    ctx.editor->statusView().update(stats, doc->encoding(), sourceMode);
    chrome_->refreshWindowTitle(doc);
    if (ctx.sidebar) {
        ctx.sidebar->setShowOutlineSection(!sourceMode && doc->format().mode == ViewMode::markdown);
        if (outline) ctx.sidebar->setOutlineItems(sidebarOutline(*outline));
    }
    ctx.sourceMode = sourceMode;
    chrome_->scheduleSidebarDirtyRefresh();
    if (ctx.hooks.onContentAccepted) ctx.hooks.onContentAccepted();
    outside_->reportTaken();
    // Without a file there is nothing to autosave to, so the text goes to a draft; the two
    // schedules exclude each other here.
    if (!doc->url()) {
        drafts_->scheduleDraftFlush(doc);
    } else {
        scheduleAutoSave(doc, generation);
    }
}

void DocumentSaver::cancelAutoSave() {
    if (autoSaveTimer_) autoSaveTimer_->cancel();
    autoSaveTimer_.reset();
}

bool DocumentSaver::hasPendingAutoSave() const { return autoSaveTimer_ && autoSaveTimer_->isActive(); }

// Each call starts the delay afresh, so steady typing puts the write off until a pause: with a
// delay of 2 s, edits at 0 s and 1 s lead to one attempt at 3 s. The old timer is cancelled even
// if no new one may start, for instance once autosave is turned off.
void DocumentSaver::scheduleAutoSave(const std::shared_ptr<OpenDocument>& doc, uint64_t generation) {
    cancelAutoSave();
    auto& ctx = *ctx_;
    if (!ctx.settings->values().autoSave || !doc || !doc->url() || !doc->isDirty() || !ctx.isActive(doc) ||
        ctx.binding.generation != generation || !ctx.isShown(doc)) {
        return;
    }
    std::weak_ptr<OpenDocument> weakDoc = doc;
    autoSaveTimer_ = ctx.deps.queue->after(ctx.settings->values().autoSaveDelay,
                                           weakly([weakDoc, generation](DocumentSaver& self) {
        StepTimer step(self.ctx_->hooks.onAutoSaveStep);
        auto& ctx = *self.ctx_;
        auto doc = weakDoc.lock();
        // Reset before the returns below, so hasPendingAutoSave does not count a timer that has
        // fired.
        self.autoSaveTimer_.reset();
        // Asked again because the user may have switched documents, or the page been loaded anew,
        // during the delay.
        auto stillBound = [&ctx, &doc, generation] {
            return doc && ctx.isActive(doc) && ctx.binding.generation == generation && ctx.isShown(doc);
        };
        if (!stillBound() || !doc->url() || !doc->isDirty() || self.isSaving_) return;
        // The write still running reschedules autosave when it ends.
        if (ctx.writeUnderWay) return;
        // The user has not answered about another program's version yet, or was
        // told that the file went away with its folder (an explicit save shows
        // why it cannot be written).
        if (self.outside_->isAwaitingExternalAnswer(doc) ||
            (!doc->diskStamp() && !FilePath::isDirectory(FilePath::parent(*doc->url())))) {
            return;
        }
        // Set from the question to the page until its answer, so a second timer does not ask as
        // well. The callback clears it, so autosave depends on that callback being run.
        self.isSaving_ = true;
        self.handoff_->fetchPageText(doc, self.weakly([weakDoc, generation,
                                                       epoch = self.fileOperationEpoch_](DocumentSaver& self) {
            StepTimer step(self.ctx_->hooks.onAutoSaveStep);
            auto& ctx = *self.ctx_;
            // Cleared before any return, or one abandoned save would block the later ones.
            self.isSaving_ = false;
            auto doc = weakDoc.lock();
            if (!doc || !ctx.isActive(doc) || ctx.binding.generation != generation || !ctx.isShown(doc)) return;
            // A file renamed or trashed while the page was asked is not the
            // file this save was for: writing would bring it back.
            if (self.fileOperationEpoch_ != epoch) {
                // Renamed: the text is due under the new name, in its turn.
                if (doc->url() && FileEngine::stamp(*doc->url())) self.scheduleAutoSave(doc, generation);
                // With no file found at the path nothing is scheduled, so a trashed file stays
                // gone.
                return;
            }
            // Checked a second time, since the question may have come up while the page was asked.
            if (self.outside_->isAwaitingExternalAnswer(doc)) return;
            // The file is written off the main thread: a large document's
            // write and flush to disk never hold up typing.
            self.startBackgroundWrite(doc);
        }));
    }));
}

void DocumentSaver::saveDocument() {
    auto doc = ctx_->activeDocument();
    if (!doc) return;
    // No token is passed, as saving does not leave the document. Whether it has a file is looked
    // at after the wait, so a path gained or changed meanwhile counts.
    handoff_->withFreshText(doc, std::nullopt, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc)](DocumentSaver& self) {
        auto doc = weakDoc.lock();
        if (!doc || !self.ctx_->isActive(doc)) return;
        if (doc->url()) {
            self.writeDocument(doc);
        } else {
            self.runSaveAsPanel(doc);
        }
    }));
}

void DocumentSaver::saveDocumentAs() {
    auto doc = ctx_->activeDocument();
    if (!doc) return;
    handoff_->withFreshText(doc, std::nullopt, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc)](DocumentSaver& self) {
        auto doc = weakDoc.lock();
        if (doc && self.ctx_->isActive(doc)) self.runSaveAsPanel(doc);
    }));
}

// A given done is told false when there is no dialog, the panel is cancelled, or the document or
// this saver is gone.
void DocumentSaver::runSaveAsPanel(const std::shared_ptr<OpenDocument>& doc, std::function<void(bool)> done) {
    if (!ctx_->deps.dialogs || !doc) {
        if (done) done(false);
        return;
    }
    SavePanelRequest panel;
    panel.title = "存储为";
    panel.suggestedName = doc->url() ? FilePath::lastComponent(*doc->url()) : "未命名";
    if (doc->url()) panel.directory = FilePath::parent(*doc->url());
    // The weak pointers are locked by hand, because done must hear of the failure even if the
    // saver no longer exists.
    ctx_->deps.dialogs->savePanel(panel, [weakSelf = weak_from_this(), weakDoc = std::weak_ptr<OpenDocument>(doc),
                                          done](std::optional<std::string> path) {
        auto self = weakSelf.lock();
        auto doc = weakDoc.lock();
        if (!self || !doc || !path || path->empty()) {
            if (done) done(false);
            return;
        }
        std::string target = *path;
        // A Markdown note saved under a bare name stays Markdown.
        if (doc->format().mode == ViewMode::markdown && FilePath::extension(target).empty() &&
            FilePath::lastComponent(target).find('.') == std::string::npos) {
            // So notes becomes notes.md, while notes.txt and a name ending in a dot stay as typed.
            target += ".md";
        }
        self->applySaveAsURL(doc, target, done);
    });
}

// Moves the document to url and writes it there. The order matters: what depends on the old path
// is read before moveTo, and the watcher follows before the write.
void DocumentSaver::applySaveAsURL(const std::shared_ptr<OpenDocument>& doc, const std::string& url,
                                   std::function<void(bool)> done) {
    auto& ctx = *ctx_;
    // Never two documents on one file: the other one closes first (asking if it
    // has unsaved changes), or this save does not happen.
    if (auto other = ctx.openFiles.document(url); other && other != doc) {
        // Starts over once the other document has closed, and then finds the path free. The
        // document being saved may itself have closed during the question.
        auto afterClose = weakly([doc, url, done](DocumentSaver& self, bool closed) {
            if (!closed || !self.ctx_->isOpen(doc)) {
                if (done) done(false);
                return;
            }
            self.applySaveAsURL(doc, url, done);
        });
        if (onReplaceOpenDocument) {
            onReplaceOpenDocument(other, afterClose);
        } else {
            // With nobody to close the other document, the save is refused.
            afterClose(false);
        }
        return;
    }
    const auto oldURL = doc->url();
    // The file replaced is kept as a version of its own path first.
    if (versions_ && (!oldURL || FilePath::standardized(*oldURL) != FilePath::standardized(url)))
        versions_->beforeOverwrite(url);
    const auto oldFormat = doc->format();
    // Taken while the document still has its old path. A shown document that had no file yet
    // counts too, so its new file gets watched.
    const bool wasWatched = ctx.isWatched(oldURL) || (ctx.isShown(doc) && ctx.isActive(doc));
    auto newFormat = FormatRegistry::describe(FilePath::extension(url));
    const bool sameFormat = newFormat == oldFormat;
    doc->moveTo(url, newFormat);
    // A draft's versions are the file's now: its history goes on from them.
    if (!oldURL && doc->draftID() && versions_) versions_->draftSaved(*doc->draftID(), url);
    // The chosen file is replaced on purpose: nothing to compare it with.
    doc->forgetDiskStamp();
    // Must precede the write, since writeDocument passes the watcher along just for a path that is
    // watched by then.
    if (wasWatched) ctx.watcher->retarget(oldURL, url);
    // A failed write does not undo the move: the document keeps the new path, and done receives
    // false.
    const bool saved = writeDocument(doc);
    if (ctx.deps.desktop) ctx.deps.desktop->noteRecentDocument(url);
    // With the format unchanged the page can stay as it is, and refreshing the title and sidebar
    // is enough. A new format, as from Markdown to another kind, needs the document loaded again.
    if (sameFormat || !ctx.isActive(doc)) {
        if (ctx.isActive(doc)) chrome_->refreshWindowTitle(doc);
        if (ctx.sidebar) ctx.sidebar->reloadOpenFilesAndOutline();
    } else {
        handoff_->loadIntoEditor(doc);
    }
    if (done) done(saved);
}

// The check ahead of a background write; writeDocument relies on the writer's own look at the file
// instead. A modified file is the one kind of disk change that stops the write.
bool DocumentSaver::mayWrite(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc || !doc->url()) return false;
    // Never over another program's version without the user's answer.
    if (outside_->isAwaitingExternalAnswer(doc)) return false;
    if (ctx_->diskChange(doc) == ChangeKind::modified) {
        refuseOverOtherVersion(doc);
        return false;
    }
    return true;
}

void DocumentSaver::refuseOverOtherVersion(const std::shared_ptr<OpenDocument>& doc) {
    Log::info("[save] 文件已被其他程序修改，等待确认 %@", *doc->url());
    outside_->presentExternalChangeAlert(doc);
}

// A background write is settled first: it could otherwise land after this one and put older text
// back, and its result must reach the document before the file is compared.
bool DocumentSaver::writeDocument(const std::shared_ptr<OpenDocument>& doc) {
    settleBackgroundWrite();
    if (!doc || !doc->url() || outside_->isAwaitingExternalAnswer(doc)) return false;
    auto& ctx = *ctx_;
    const std::string url = *doc->url();
    // The writer checks the file's stamp itself: one look at the disk per save.
    auto outcome =
        DocumentWriter::write(*doc, ctx.keepsEncoding(), ctx.isWatched(doc->url()) ? ctx.watcher.get() : nullptr);
    if (outcome.status == WriteOutcome::Status::changedOnDisk) {
        refuseOverOtherVersion(doc);
        return false;
    }
    if (!outcome.written()) {
        Log::info("[save] 写入失败 %@: %@", url, outcome.error);
        ctx.presentError(outcome.error);
        return false;
    }
    // A document no longer in the list is written all the same; there is just nothing to show for
    // it.
    if (ctx.isOpen(doc)) showWritten(doc);
    return true;
}

// The plan is made here, before the background starts, so typing can go on in the document during
// the write. mayWrite has made sure that there is a path to plan for.
void DocumentSaver::startBackgroundWrite(const std::shared_ptr<OpenDocument>& doc) {
    settleBackgroundWrite();
    if (!mayWrite(doc)) return;
    auto& ctx = *ctx_;
    auto own = ctx.isWatched(doc->url()) ? FileWatcher::OwnWrite(*ctx.watcher) : FileWatcher::OwnWrite();
    auto write = std::make_shared<BackgroundWrite>(doc, *DocumentWriter::plan(*doc, ctx.keepsEncoding()), std::move(own));
    ctx.writeUnderWay = write;
    // With no background runner, settling at once completes the write on this thread.
    if (!ctx.deps.runInBackground) {
        settleBackgroundWrite();
        return;
    }
    // Both steps share ownership of the write and the queue, so neither depends on the saver still
    // existing.
    ctx.deps.runInBackground([write, queue = ctx.deps.queue, weakSelf = weak_from_this()] {
        write->run();
        queue->post([write, weakSelf] {
            auto self = weakSelf.lock();
            // An explicit save may have settled this write already, and a newer one may have taken
            // its place; its result must not be handled twice.
            if (!self || self->ctx_->writeUnderWay != write) return;
            StepTimer step(self->ctx_->hooks.onAutoSaveStep);
            self->settleBackgroundWrite();
        });
    });
}

// Collects the running write, if there is one, and applies its result. It is called before new
// writes as well as at the end of a background one, so finish() may be reached before the
// background is done.
void DocumentSaver::settleBackgroundWrite() {
    auto& ctx = *ctx_;
    // Taken out of the context first, so that whatever runs from here on sees no write under way.
    auto write = std::move(ctx.writeUnderWay);
    ctx.writeUnderWay.reset();
    if (!write) return;
    const DocumentWrite& result = write->finish();
    auto doc = write->document().lock();
    if (!doc) return;
    const bool written = finishWrite(doc, result);
    // Typed while the file was written: that text's autosave is due too. (A
    // failed write waits for the next edit, as before: no error every delay.)
    if (written && ctx.isOpen(doc) && doc->isDirty() && ctx.isActive(doc) && ctx.isShown(doc))
        scheduleAutoSave(doc, ctx.binding.generation);
}

// True means that the file was written, even if the document has moved to another path since; the
// caller may then schedule an autosave for text still unsaved.
bool DocumentSaver::finishWrite(const std::shared_ptr<OpenDocument>& doc, const DocumentWrite& write) {
    if (write.failure) {
        Log::info("[save] 写入失败 %@: %@", write.url, *write.failure);
        ctx_->presentError(*write.failure);
        return false;
    }
    // Renamed or saved elsewhere meanwhile: that file is the document's now.
    if (ctx_->isOpen(doc) && DocumentWriter::settle(*doc, write)) showWritten(doc);
    return true;
}

void DocumentSaver::showWritten(const std::shared_ptr<OpenDocument>& doc) {
    auto& ctx = *ctx_;
    // The text is in the file now, so a draft still due would be a needless second copy.
    drafts_->cancelDraftFlush(doc);
    if (versions_) versions_->written(doc);
    if (ctx.isActive(doc)) {
        chrome_->refreshWindowTitle(doc);
        // The encoding may have changed; the counts stay those of the page.
        if (ctx.isShown(doc)) chrome_->showStatus(doc);
    }
    if (ctx.sidebar) ctx.sidebar->reloadOpenFilesAndOutline();
}

// Both rows leave the string handler empty, as they act on the active document.
std::vector<ActionOf<DocumentSaver>> DocumentSaver::actions() {
    return {
        {"save", "<Primary>s", [](DocumentSaver& w) { w.saveDocument(); }, {}},
        {"save-as", "<Primary><Shift>s", [](DocumentSaver& w) { w.saveDocumentAs(); }, {}},
    };
}

} // namespace kestro
