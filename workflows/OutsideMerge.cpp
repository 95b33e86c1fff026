/*
 * Merges the editor's text with another program's version of the same file, using the last saved
 * text as the common base. start fetches the page's text, reads the file, builds chunks_ and opens
 * the view, whose handlers then settle conflicts one chunk at a time. finish fetches the page's
 * text again and either merges anew or hands the result to the history. A non-null view_ is what
 * marks a merge as running. doc_ is held weakly, so later steps lock it and check that the
 * document is still open.
 */
#include "workflows/OutsideMerge.h"

#include "history/HistoryDatabase.h"
#include "model/OpenDocument.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "workflows/MergeView.h"
#include "workflows/OutsideChanges.h"
#include "workflows/PageHandoff.h"
#include "workflows/VersionHistory.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

namespace kestro {

OutsideMerge::OutsideMerge(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                           std::shared_ptr<OutsideChanges> outside, std::shared_ptr<VersionKeeper> versions,
                           std::shared_ptr<VersionHistory> history)
    : ctx_(std::move(context)),
      handoff_(std::move(handoff)),
      outside_(std::move(outside)),
      versions_(std::move(versions)),
      history_(std::move(history)) {}

// Zero conflicts is tested first: nothing is open then either, and the second wording would read
// "0 处冲突，均已解决".
std::string OutsideMerge::summary(const std::vector<Merge3::Chunk>& chunks) {
    const size_t conflicts = Merge3::conflicts(chunks), open = Merge3::unsettled(chunks);
    if (conflicts == 0) return "没有冲突，双方的修改都已合并";
    if (open == 0) return std::to_string(conflicts) + " 处冲突，均已解决";
    return std::to_string(conflicts) + " 处冲突，" + std::to_string(open) + " 处未解决";
}

void OutsideMerge::start(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc || !doc->url() || !ctx_->isOpen(doc)) return;
    if (view_) {
        // One merge at a time; the other document's question comes again after.
        ctx_->presentError("请先完成或关闭正在进行的合并");
        outside_->endMerge(doc, false);
        return;
    }
    // Passing no token starts a new transition, so ours_ includes typing the page had not
    // reported. The answer may come after the document was closed or lost its file, so both are
    // checked again.
    handoff_->withFreshText(doc, std::nullopt, weakly([doc](OutsideMerge& self) {
        if (!self.ctx_->isOpen(doc) || !doc->url()) {
            self.outside_->endMerge(doc, false);
            return;
        }
        try {
            // The stamp is taken before the text. A write between the two leaves an older stamp
            // with newer text, which still shows as a difference later; the other order could mark
            // unread content as known.
            self.theirsStamp_ = FileEngine::stamp(*doc->url());
            self.theirs_ = FileEngine::read(*doc->url());
        } catch (const std::exception& error) {
            // doc_, chunks_ and view_ are untouched at this point, so a failed read leaves no
            // half-open merge behind.
            self.ctx_->presentError(error.what());
            self.outside_->endMerge(doc, false);
            return;
        }
        self.doc_ = doc;
        self.path_ = *doc->url();
        self.ours_ = doc->content();
        // The text both came from is the one this window last read from or
        // wrote to the file. With none (a file that was empty) there is no
        // common text to go by, and every difference is the user's to settle.
        const std::string& base = doc->lastSavedContent();
        // With an empty base, ours "a" and theirs "b", the base becomes nullopt. If ours or theirs
        // is empty as well, the empty base is kept as a real one.
        self.base_ = base.empty() && !self.ours_.empty() && !self.theirs_.text.empty() ? std::nullopt
                                                                                      : std::optional<std::string>(base);
        self.chunks_ = Merge3::merge(self.base_, self.ours_, self.theirs_.text);
        if (!self.view_ && self.ctx_->deps.makeMergeView) {
            self.view_ = self.ctx_->deps.makeMergeView();
            if (self.view_) {
                // The view reports choices by chunk index only. The chunks stay here, and settle
                // sends the changed one back together with a new summary.
                self.view_->onTakeOurs = self.weakly([](OutsideMerge& s, size_t i) { s.takeOurs(i); });
                self.view_->onTakeTheirs = self.weakly([](OutsideMerge& s, size_t i) { s.takeTheirs(i); });
                self.view_->onEdit = self.weakly([](OutsideMerge& s, size_t i, std::string text) { s.edit(i, std::move(text)); });
                self.view_->onFinish = self.weakly([](OutsideMerge& s) { s.finish(); });
                self.view_->onCancel = self.weakly([](OutsideMerge& s) { s.cancel(); });
            }
        }
        // No factory, or one that returned null: nothing can be shown, so the question goes back
        // to the user.
        if (!self.view_) {
            self.outside_->endMerge(doc, false);
            return;
        }
        Log::info("[merge] 比较 %@: %@ 处冲突", self.path_, std::to_string(Merge3::conflicts(self.chunks_)));
        self.show();
    }));
}

// Sends every chunk, at the opening and after a new comparison; a single choice goes through
// showChunk instead.
void OutsideMerge::show() {
    auto doc = doc_.lock();
    if (!view_ || !doc) return;
    view_->show("合并 — " + doc->displayName(), chunks_, summary(chunks_));
}

// The one place a resolution is written. A bad index or a chunk without a conflict is ignored, and
// settling a chunk again replaces the earlier choice.
void OutsideMerge::settle(size_t chunk, std::string text) {
    if (chunk >= chunks_.size() || chunks_[chunk].kind != Merge3::Chunk::Kind::conflict) return;
    chunks_[chunk].resolution = std::move(text);
    if (view_) view_->showChunk(chunk, chunks_[chunk], summary(chunks_));
}

void OutsideMerge::takeOurs(size_t chunk) {
    // The range is checked here too, because the argument reads chunks_[chunk] before settle can
    // check it.
    if (chunk < chunks_.size()) settle(chunk, chunks_[chunk].ours);
}

void OutsideMerge::takeTheirs(size_t chunk) {
    if (chunk < chunks_.size()) settle(chunk, chunks_[chunk].theirs);
}

void OutsideMerge::edit(size_t chunk, std::string text) {
    if (chunk >= chunks_.size()) return;
    // A stretch that ends a line on both sides still does after an edit
    // (a text field does not show the last line break).
    const auto& c = chunks_[chunk];
    auto endsLine = [](const std::string& s) { return !s.empty() && s.back() == '\n'; };
    // Ours "a\n", theirs "b\n" and an edit "c" give "c\n"; so does an empty theirs. If one side is
    // "b" without a break, the edit stays as typed. An empty edit stays empty, so removing the
    // stretch leaves no blank line.
    if (!text.empty() && text.back() != '\n' && (endsLine(c.ours) || c.ours.empty()) &&
        (endsLine(c.theirs) || c.theirs.empty()) && (endsLine(c.ours) || endsLine(c.theirs)))
        text += '\n';
    settle(chunk, std::move(text));
}

void OutsideMerge::finish() {
    auto doc = doc_.lock();
    if (!doc || !ctx_->isOpen(doc)) {
        end();
        return;
    }
    if (const size_t open = Merge3::unsettled(chunks_); open > 0) {
        ctx_->presentError("还有 " + std::to_string(open) + " 处冲突未解决");
        return;
    }
    // The editor's text is looked at once more: what was typed meanwhile is
    // merged, not replaced.
    handoff_->withFreshText(doc, std::nullopt, weakly([doc](OutsideMerge& self) {
        // The merge may have been cancelled, or another document's begun, while the page was
        // answering.
        if (!self.view_ || self.doc_.lock() != doc) return;
        if (!self.ctx_->isOpen(doc)) {
            self.end();
            return;
        }
        if (doc->content() != self.ours_) {
            // The new chunks replace the old ones, and with them the resolutions made so far. The
            // user settles the conflicts again and finishes once more.
            self.ours_ = doc->content();
            self.chunks_ = Merge3::merge(self.base_, self.ours_, self.theirs_.text);
            self.show();
            self.ctx_->presentError("编辑器中的文本在合并期间有改动，已重新比较");
            return;
        }
        // Copied out now, since end() clears chunks_ and the callback below needs both values
        // later.
        const std::string merged = Merge3::text(self.chunks_);
        const std::string path = self.path_;
        if (self.versions_) {
            self.versions_->keepText(path, self.theirs_.text, HistoryReason::theirs, self.theirs_.encoding);
        }
        // Theirs is the file the next save replaces, as after "忽略".
        doc->acceptDiskVersion(self.theirsStamp_);
        // The new stamp is already in place and the view gone before endMerge(true) lets autosave
        // go on.
        self.end();
        self.outside_->endMerge(doc, true);
        auto versions = self.versions_;
        auto kept = [versions, path, merged, doc] {
            if (versions) versions->keepText(path, merged, HistoryReason::merged, doc->encoding());
        };
        if (self.history_) self.history_->replaceText(doc, merged, HistoryReason::beforeMerge, kept);
    }));
}

// The document is locked before end() resets doc_. end() runs first so that a question asked again
// by endMerge finds no merge open, and start would not refuse.
void OutsideMerge::cancel() {
    auto doc = doc_.lock();
    end();
    if (doc && ctx_->isOpen(doc)) outside_->endMerge(doc, false);
}

void OutsideMerge::end() {
    // view_ is null before close() runs, and onCancel is cleared, so a view that reports its
    // closing as a cancel cannot lead back into cancel().
    auto view = std::move(view_);
    view_.reset();
    doc_.reset();
    chunks_.clear();
    if (view) {
        view->onCancel = nullptr;
        view->close();
    }
}

} // namespace kestro
