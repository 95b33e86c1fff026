#include "workflows/VersionKeeper.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "model/OpenDocument.h"
#include "model/TextEdits.h"
#include "platform/MainQueue.h"
#include "workflows/WindowContext.h"

namespace kestro {

namespace {

// Characters as the editor counts them, not bytes: a deletion of Chinese text
// counts as much as one of Latin.
size_t characters(const std::string& text) { return Utf16::length(text); }

} // namespace

VersionKeeper::VersionKeeper(std::shared_ptr<WindowContext> context) : ctx_(std::move(context)) {}

bool VersionKeeper::isOn() const { return ctx_->deps.history != nullptr; }

void VersionKeeper::keep(const std::shared_ptr<OpenDocument>& doc, const std::string& reason) {
    if (!doc || !doc->url()) return;
    keepText(*doc->url(), doc->content(), reason, doc->encoding());
}

void VersionKeeper::keepText(const std::string& path, std::string text, const std::string& reason,
                             const std::string& encoding) {
    if (!isOn()) return;
    noteKept(path, text);
    ctx_->deps.history->record(path, std::move(text), reason, encoding);
}

void VersionKeeper::noteKept(const std::string& path, const std::string& text) {
    last_[path] = Last{ctx_->deps.queue->nowMs(), characters(text)};
}

void VersionKeeper::opened(const std::shared_ptr<OpenDocument>& doc) {
    if (!doc || !doc->url() || last_.count(*doc->url())) return;
    keep(doc, HistoryReason::onOpen);
}

void VersionKeeper::beforeChange(const std::shared_ptr<OpenDocument>& doc, size_t charactersAfter) {
    if (!isOn() || !doc || !doc->url()) return;
    auto it = last_.find(*doc->url());
    if (it == last_.end()) return;
    const size_t before = it->second.chars;
    const size_t after = charactersAfter;
    if (after >= before) return;
    const size_t removed = before - after;
    if (removed <= largeDeletionChars && static_cast<double>(removed) <= largeDeletionShare * static_cast<double>(before))
        return;
    keep(doc, HistoryReason::autosave);
    // The shorter text is what the next deletion is measured from.
    last_[*doc->url()].chars = after;
}

void VersionKeeper::written(const std::shared_ptr<OpenDocument>& doc) {
    if (!isOn() || !doc || !doc->url()) return;
    auto it = last_.find(*doc->url());
    if (it != last_.end() && ctx_->deps.queue->nowMs() - it->second.atMs < intervalMs) return;
    keep(doc, HistoryReason::autosave);
}

} // namespace kestro
