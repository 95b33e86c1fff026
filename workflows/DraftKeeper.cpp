/*
 * Writes document text to the draft store, either after a delay that restarts with each scheduling
 * or at once. Both paths meet in writeDraft, which also tells the version keeper when there is
 * one. Waiting timers sit in one map keyed by document address, and the destructor cancels those
 * still there.
 */
#include "workflows/DraftKeeper.h"

#include "model/DraftStore.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

#include <set>

namespace kestro {

DraftKeeper::DraftKeeper(std::shared_ptr<WindowContext> context, std::shared_ptr<VersionKeeper> versions)
    : ctx_(std::move(context)), versions_(std::move(versions)) {}

DraftKeeper::~DraftKeeper() {
    for (auto& [doc, timer] : timers_) timer->cancel();
}

void DraftKeeper::writeDraft(const std::shared_ptr<OpenDocument>& doc) {
    // The drafts behind open documents stay, however old: an unedited one is
    // never written again, so its file is all there is of its text.
    std::set<std::string> open;
    for (const auto& d : ctx_->openFiles.documents) {
        if (d->draftID()) open.insert(*d->draftID());
    }
    DraftStore::write(*doc, open);
    if (versions_) versions_->written(doc);
}

void DraftKeeper::scheduleDraftFlush(const std::shared_ptr<OpenDocument>& doc) {
    cancelDraftFlush(doc);
    // The address serves as a map key and is not dereferenced here. Whether the document still
    // exists is decided by the weak pointer, so a waiting timer does not keep a closed document
    // alive.
    const OpenDocument* key = doc.get();
    timers_[key] = ctx_->deps.queue->after(
        draftFlushDelayMs, weakly([key, weakDoc = std::weak_ptr<OpenDocument>(doc)](DraftKeeper& self) {
            self.timers_.erase(key);
            auto doc = weakDoc.lock();
            // Checked at firing time, since the document may have been closed or stopped needing a
            // draft during the delay.
            if (doc && self.ctx_->isOpen(doc) && doc->needsDraft()) self.writeDraft(doc);
        }));
}

void DraftKeeper::cancelDraftFlush(const std::shared_ptr<OpenDocument>& doc) {
    auto it = timers_.find(doc.get());
    if (it == timers_.end()) return;
    it->second->cancel();
    timers_.erase(it);
}

bool DraftKeeper::hasPendingDraftFlush(const std::shared_ptr<OpenDocument>& doc) const {
    auto it = timers_.find(doc.get());
    return it != timers_.end() && it->second->isActive();
}

void DraftKeeper::flushDraftsNow() {
    for (const auto& doc : ctx_->openFiles.documents) {
        if (doc->needsDraft()) writeDraft(doc);
    }
    // All timers go, including those of documents that needed no draft, so nothing already written
    // here is written again by a late timer.
    for (auto& [key, timer] : timers_) timer->cancel();
    timers_.clear();
}

void DraftKeeper::keepAsDraft(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc->isDirty()) return;
    if (!doc->url()) {
        writeDraft(doc);
        return;
    }
    // A file's unsaved text goes to a draft of its own; the file stays as it was.
    auto copy = std::make_shared<OpenDocument>(std::nullopt, std::nullopt, doc->content(), "", "utf-8",
                                               FormatRegistry::describe(".md"));
    writeDraft(copy);
    Log::info("[close] 未保存的修改已存入草稿 %@", copy->draftID().value_or(""));
}

} // namespace kestro
