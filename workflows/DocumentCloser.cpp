/*
 * Closes documents, the window and the application without dropping unsaved text unasked, and
 * stores everything at once in an emergency. A normal close first fetches the page's latest text,
 * then settles any autosave still writing, and only then judges whether there are changes to ask
 * about. Answers arrive through callbacks, so the state is checked again when they come. Window
 * and application closing share one question and a flag that remembers it was answered. The
 * emergency path asks nothing: it waits briefly for the page's text to settle, keeps changed files
 * as drafts and then calls everyone waiting.
 */
#include "workflows/DocumentCloser.h"

#include "model/DraftStore.h"
#include "platform/AsciiCase.h"
#include "platform/Dialogs.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"
#include "terminal/PTYManager.h"
#include "terminal/TerminalViewController.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DocumentSaver.h"
#include "workflows/DraftKeeper.h"
#include "workflows/PageHandoff.h"
#include "workflows/SessionKeeper.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowContext.h"
#include "workflows/WindowView.h"

#include <algorithm>

namespace kestro {

DocumentCloser::DocumentCloser(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                               std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts,
                               std::shared_ptr<DocumentOpener> opener, std::shared_ptr<DocumentSaver> saver,
                               std::shared_ptr<SessionKeeper> session)
    : ctx_(std::move(context)),
      chrome_(std::move(chrome)),
      handoff_(std::move(handoff)),
      drafts_(std::move(drafts)),
      opener_(std::move(opener)),
      saver_(std::move(saver)),
      session_(std::move(session)) {}

// Timers still in the queue are cancelled along with the object they would report to.
DocumentCloser::~DocumentCloser() {
    if (emergencyDeadline_) emergencyDeadline_->cancel();
    if (emergencySettle_) emergencySettle_->cancel();
}

// The active document may have edits that are still only in the page, so its text is fetched
// first; another document is closed straight away. A document that is no longer open is ignored,
// which makes a repeated request harmless.
void DocumentCloser::closeDocument(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc || !ctx_->isOpen(doc)) return;
    if (ctx_->isActive(doc)) {
        const uint64_t token = handoff_->beginTransition();
        handoff_->withFreshText(doc, token, weakly([token, doc](DocumentCloser& self) {
            // A newer transition has changed the generation, or the document was closed while the
            // page was answering. Either way this close is out of date.
            if (self.ctx_->transitions.generation() != token || !self.ctx_->isOpen(doc)) return;
            self.finishClose(doc, false);
        }));
    } else {
        finishClose(doc, false);
    }
}

void DocumentCloser::closeActiveDocument() { closeDocument(ctx_->activeDocument()); }

// Turns the button into a choice: 0 saves, 1 does not save, and anything else cancels. Without
// dialogs the answer is cancel, so a changed document stays open when nobody can be asked.
void DocumentCloser::confirmSave(const std::shared_ptr<OpenDocument>& doc, std::function<void(SaveChoice)> done) {
    if (!ctx_->deps.dialogs) {
        done(SaveChoice::cancel);
        return;
    }
    AlertRequest alert{"「" + doc->displayName() + "」有未保存的修改", "如果关闭前不保存，修改将只保留在草稿箱。",
                       {"保存", "不保存", "取消"}, AlertStyle::Warning};
    ctx_->deps.dialogs->alert(alert, [done = std::move(done)](int button) {
        done(button == 0 ? SaveChoice::save : button == 1 ? SaveChoice::dontSave : SaveChoice::cancel);
    });
}

// The pending draft flush is cancelled before the document goes, and a new transition makes page
// answers still under way outdated. Whether it was active has to be read before the removal, as
// the active document is another one afterwards.
void DocumentCloser::removeDocument(const std::shared_ptr<OpenDocument>& doc) {
    drafts_->cancelDraftFlush(doc);
    handoff_->beginTransition();
    const bool wasActive = ctx_->isActive(doc);
    ctx_->openFiles.remove(doc);
    showDocumentAfterRemoval(wasActive);
}

// Removing a background document leaves the editor alone. After the active one, the list's new
// active document is loaded; if there is none, file watching stops and a blank document takes its
// place.
void DocumentCloser::showDocumentAfterRemoval(bool wasActive) {
    if (!wasActive) return;
    if (auto next = ctx_->activeDocument()) {
        handoff_->loadIntoEditor(next);
    } else {
        ctx_->watcher->stop();
        opener_->ensureBlankDocument();
    }
}

// Ends a close for one document. If given, done receives true once the document is removed and
// false when it stays or was already gone. With alreadyTrashed the question is skipped and the
// text is kept as a draft, because its file no longer exists.
void DocumentCloser::finishClose(const std::shared_ptr<OpenDocument>& doc, bool alreadyTrashed,
                                 std::function<void(bool)> done) {
    // Whether it has unsaved changes depends on an autosave still writing it.
    if (ctx_->isBeingWritten(doc)) saver_->settleBackgroundWrite();
    // The common last step for every way of closing. It checks again that the closer and the
    // document are still there, since a save panel can answer much later. Its bool parameter is
    // not read: callers run it only when the close may go ahead.
    auto complete = [weakSelf = weak_from_this(), doc, done](bool) {
        auto self = weakSelf.lock();
        if (!self || !self->ctx_->isOpen(doc)) {
            if (done) done(false);
            return;
        }
        self->removeDocument(doc);
        self->chrome_->refreshAfterDocumentSetChange();
        if (done) done(true);
    };
    if (!doc->isDirty() || alreadyTrashed) {
        if (alreadyTrashed) drafts_->keepAsDraft(doc);
        complete(true);
        return;
    }
    confirmSave(doc, weakly([doc, complete, done](DocumentCloser& self, SaveChoice choice) {
        // The document may have been closed some other way while the question was on screen.
        if (!self.ctx_->isOpen(doc)) {
            if (done) done(false);
            return;
        }
        switch (choice) {
        case SaveChoice::cancel:
            if (done) done(false);
            return;
        case SaveChoice::dontSave:
            // Kept before complete() runs, because that removes the document and cancels its draft
            // flush.
            self.drafts_->keepAsDraft(doc);
            complete(true);
            return;
        case SaveChoice::save:
            // Without a path the user has to choose one, so closing waits for the panel's result.
            // With a path the write happens right here and its result decides at once.
            if (!doc->url()) {
                self.saver_->runSaveAsPanel(doc, [complete, done](bool saved) {
                    if (saved) {
                        complete(true);
                    } else if (done) {
                        done(false);
                    }
                });
            } else if (self.saver_->writeDocument(doc)) {
                complete(true);
            } else if (done) {
                // The error is on screen; the document stays open with its text.
                done(false);
            }
            return;
        }
    }));
}

// One question for all changed documents. done(true) means closing may go on: nothing was changed,
// the user chose not to save, or saving worked. Cancel gives false.
void DocumentCloser::confirmCloseIfDirty(std::function<void(bool)> done) {
    auto ask = weakly([done](DocumentCloser& self) {
        // An autosave still writing decides whether its document is saved.
        self.saver_->settleBackgroundWrite();
        std::vector<std::shared_ptr<OpenDocument>> dirty;
        for (const auto& doc : self.ctx_->openFiles.documents) {
            if (doc->isDirty()) dirty.push_back(doc);
        }
        // With changed documents and no dialogs the result is false, so the close is refused
        // instead of losing text silently.
        if (dirty.empty() || !self.ctx_->deps.dialogs) {
            done(dirty.empty());
            return;
        }
        AlertRequest alert;
        alert.message = dirty.size() == 1 ? "「" + dirty.front()->displayName() + "」有未保存的修改"
                                          : "有 " + std::to_string(dirty.size()) + " 个文件未保存";
        alert.informativeText = "是否保存全部修改？";
        alert.buttons = {"保存全部", "不保存", "取消"};
        alert.style = AlertStyle::Warning;
        self.ctx_->deps.dialogs->alert(alert, [weakSelf = self.weak_from_this(), dirty, done](int button) {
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
    handoff_->fetchPageText(ctx_->activeDocument(), [ask]() mutable { ask(); });
}

// A failed write does not stop the loop. If the second of three documents fails, the third is
// still written and done receives false. A document closed in the meantime is skipped and does not
// count as a failure.
void DocumentCloser::saveAllForClose(const std::vector<std::shared_ptr<OpenDocument>>& docs,
                                     std::function<void(bool)> done) {
    bool allWritten = true;
    for (const auto& doc : docs) {
        if (doc->url() && ctx_->isOpen(doc) && !saver_->writeDocument(doc)) allWritten = false;
    }
    // A file that could not be written keeps the window open with its text.
    done(allWritten);
}

void DocumentCloser::windowShouldClose(std::function<void(bool)> done) {
    // While one close is waiting for its answer, further requests are dropped, so pressing the
    // shortcut twice does not bring up two questions. The flag is cleared on either answer, which
    // lets the user try again after cancelling.
    if (closingWindow_) return;
    closingWindow_ = true;
    confirmCloseIfDirty(weakly([done](DocumentCloser& self, bool ok) {
        self.closingWindow_ = false;
        if (!ok) {
            if (done) done(false);
            return;
        }
        // Set before the view closes, so that an application shutdown following from it does not
        // ask a second time. The session is stored and the terminals are ended before close(),
        // which comes last.
        self.closeConfirmResolved_ = true;
        self.session_->persistSession();
        self.ctx_->terminal->pty().disposeAll();
        if (done) done(true);
        if (self.ctx_->view) self.ctx_->view->close();
    }));
}

void DocumentCloser::applicationShouldTerminate(std::function<void(bool)> done) {
    // The window's close has already settled the question and ended the terminals, so only the
    // session is stored again.
    if (closeConfirmResolved_) {
        session_->persistSession();
        done(true);
        return;
    }
    confirmCloseIfDirty(weakly([done](DocumentCloser& self, bool ok) {
        if (!ok) {
            done(false);
            return;
        }
        self.closeConfirmResolved_ = true;
        self.session_->persistSession();
        self.ctx_->terminal->pty().disposeAll();
        done(true);
    }));
}

// The first call starts the deadline and asks the page. Later calls only add their callback to the
// waiting ones; once everything has been stored, a new callback is run immediately.
void DocumentCloser::persistForEmergency(std::function<void()> done) {
    if (done) emergencyWaiters_.push_back(std::move(done));
    if (emergencyPersisted_) {
        finishEmergency();
        return;
    }
    // The deadline object also serves as the mark that an emergency has begun; cancelling it does
    // not reset it.
    if (emergencyDeadline_) return;  // under way already
    // Whichever comes first: the page's settled text, or the deadline for a
    // page that never answers. Nothing later supersedes either.
    emergencyDeadline_ =
        ctx_->deps.queue->after(emergencyDeadlineMs, weakly([](DocumentCloser& self) { self.finishEmergency(); }));
    askPageUntilSettled(ctx_->activeDocument(), std::nullopt);
}

// Keys typed right before the signal may still be on their way to the page
// (the web view hands them over one at a time, each after the page took the
// one before): the text is asked for again after a pause until two answers agree.
void DocumentCloser::askPageUntilSettled(const std::shared_ptr<OpenDocument>& doc,
                                         std::optional<std::string> previous) {
    // With no document, or one that is not in the editor, the page has nothing newer to give, so
    // waiting would gain nothing.
    if (emergencyPersisted_ || !doc || !ctx_->isShown(doc)) {
        finishEmergency();
        return;
    }
    // The callback holds the document weakly, so waiting for the page does not keep a closed
    // document alive.
    handoff_->fetchPageText(doc, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc), previous](DocumentCloser& self) {
        auto doc = weakDoc.lock();
        // The first round has no previous text and so cannot agree. If the answers are "ab", "abc"
        // and "abc", the first two each start another pause, and the third matches the second and
        // finishes.
        if (self.emergencyPersisted_ || !doc || !self.ctx_->isShown(doc) ||
            (previous && *previous == doc->content())) {
            self.finishEmergency();
            return;
        }
        self.emergencySettle_ = self.ctx_->deps.queue->after(
            emergencySettleMs, self.weakly([weakDoc, text = doc->content()](DocumentCloser& self) {
                self.askPageUntilSettled(weakDoc.lock(), text);
            }));
    }));
}

// Reached from the deadline, from the settled text or from a late call, in whatever order. Storing
// comes before the callbacks, because a waiter may go on to end the process. The list is moved out
// first, so each waiter runs once and one that adds another does not disturb the loop.
void DocumentCloser::finishEmergency() {
    persistForEmergencyNow();
    auto waiters = std::move(emergencyWaiters_);
    emergencyWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

void DocumentCloser::persistForEmergencyNow() {
    if (emergencyPersisted_) return;
    // Set before the work starts, so that a second arrival, from the deadline or from the page,
    // returns at once and nothing is stored twice.
    emergencyPersisted_ = true;
    if (emergencyDeadline_) emergencyDeadline_->cancel();
    if (emergencySettle_) emergencySettle_->cancel();
    persistEverythingAsDrafts();
}

void DocumentCloser::persistEverythingAsDrafts() {
    // A file still being written is written first: its text is saved, not a draft.
    saver_->settleBackgroundWrite();
    for (const auto& doc : ctx_->openFiles.documents) {
        // A file without changes already has its text on disk and needs no draft.
        if (doc->url() && doc->isDirty()) drafts_->keepAsDraft(doc);
    }
    session_->persistSession();
    ctx_->terminal->pty().disposeAll();
}

// An id that is not a UUID, or that matches no stored draft, ends here without a question. The
// given id is put in upper case for the comparison, so "ab12…" finds a draft stored as "AB12…".
void DocumentCloser::deleteDraft(const std::string& id) {
    if (!isUuid(id) || !ctx_->deps.dialogs) return;
    const auto drafts = DraftStore::list();
    auto draft = std::find_if(drafts.begin(), drafts.end(), [&](const Draft& d) { return d.id == asciiUpper(id); });
    if (draft == drafts.end()) return;
    // Copied out because the list it points into is gone by the time the user answers.
    const std::string draftId = draft->id;
    AlertRequest alert{"删除草稿「" + draft->title + "」？此操作不可撤销。", "", {"删除", "取消"}, AlertStyle::Warning};
    ctx_->deps.dialogs->alert(alert, weakly([draftId](DocumentCloser& self, int button) {
        if (button != 0) return;
        DraftStore::deleteDraft(draftId);
        // The open document is only noted in the loop and removed after it, since removal changes
        // the list being walked.
        std::shared_ptr<OpenDocument> open;
        for (const auto& doc : self.ctx_->openFiles.documents) {
            if (doc->draftID() && asciiUpper(*doc->draftID()) == draftId) open = doc;
        }
        // Removed directly and not through finishClose, which could ask about saving or keep the
        // text as a draft again right after the user chose to delete it.
        if (open) self.removeDocument(open);
        self.chrome_->refreshAfterDocumentSetChange();
    }));
}

std::vector<ActionOf<DocumentCloser>> DocumentCloser::actions() {
    return {
        {"close-document", "<Primary>w", [](DocumentCloser& w) { w.closeActiveDocument(); }, {}},
        {"close-window", "<Primary><Shift>w", [](DocumentCloser& w) { w.windowShouldClose(); }, {}},
        {"delete-draft", "", {}, [](DocumentCloser& w, const std::string& id) { w.deleteDraft(id); }},
    };
}

} // namespace kestro
