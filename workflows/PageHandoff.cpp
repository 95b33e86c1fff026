#include "workflows/PageHandoff.h"

#include "model/FilePath.h"
#include "model/LocalImageAccess.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "sidebar/SidebarHost.h"
#include "workflows/WindowChrome.h"
#include "workflows/WindowContext.h"

namespace kestro {

namespace {

// The fallback of a text request: the text the document holds, its last report.
std::function<std::string()> storedText(std::weak_ptr<OpenDocument> weakDoc) {
    return [weakDoc = std::move(weakDoc)] {
        auto doc = weakDoc.lock();
        return doc ? doc->content() : std::string();
    };
}

} // namespace

PageHandoff::PageHandoff(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome)
    : ctx_(std::move(context)), chrome_(std::move(chrome)) {}

uint64_t PageHandoff::beginTransition() {
    transitionStartedAtMs_ = ctx_->deps.queue->nowMs();
    if (onTransition) onTransition();
    return ctx_->transitions.advance();
}

void PageHandoff::withFreshText(const std::shared_ptr<OpenDocument>& doc, std::optional<uint64_t> token,
                                std::function<void()> action) {
    if (!doc) {
        action();
        return;
    }
    uint64_t current;
    if (!token) {
        current = ctx_->transitions.advance();
    } else {
        if (*token != ctx_->transitions.generation()) return;
        current = *token;
    }
    std::weak_ptr<OpenDocument> weakDoc = doc;
    ctx_->transitions.run(
        current,
        [weakSelf = weak_from_this(), weakDoc](TextHandoff::Completion completion) {
            auto self = weakSelf.lock();
            auto d = weakDoc.lock();
            if (!self || !d) return;
            self->fetchPageText(d, [completion = std::move(completion)] { completion(std::string()); });
        },
        [action = std::move(action)](const std::string&) { action(); });
}

void PageHandoff::fetchPageText(const std::shared_ptr<OpenDocument>& doc, std::function<void()> done) {
    if (!doc || !ctx_->isShown(doc)) {
        // Not in the page: the document already holds its latest text.
        done();
        return;
    }
    // The page's text belongs to doc only while the page still shows it under
    // the same generation; a reload or another document in between makes it
    // someone else's text.
    const uint64_t boundGeneration = ctx_->binding.generation;
    std::weak_ptr<OpenDocument> weakDoc = doc;
    ctx_->editor->requestText(storedText(weakDoc), [weakSelf = weak_from_this(), weakDoc, boundGeneration,
                                                    done = std::move(done)](std::string text) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->keepPageText(weakDoc.lock(), boundGeneration, std::move(text));
        done();
    });
}

void PageHandoff::keepPageText(const std::shared_ptr<OpenDocument>& doc, uint64_t boundGeneration, std::string text) {
    if (doc && ctx_->isOpen(doc) && ctx_->isShown(doc) && ctx_->binding.generation == boundGeneration)
        doc->updateContent(std::move(text));
}

void PageHandoff::loadIntoEditor(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited) {
    if (!doc) return;
    // Only the shown file is watched: one changed while another was shown is
    // caught here, before its old text goes back on the page.
    std::optional<ChangeKind> change = ctx_->diskChange(doc);
    if (change == ChangeKind::modified && !doc->isDirty()) {
        try {
            doc->rereadFile();
        } catch (const std::exception& error) {
            Log::info("[watch] 重新读取失败 %@: %@", doc->url().value_or(""), std::string(error.what()));
        }
        change.reset();
    }
    if (change && onShownFileChanged) {
        // Asked once the page shows the document.
        ctx_->deps.queue->post([weakSelf = weak_from_this(), doc, kind = *change] {
            auto self = weakSelf.lock();
            if (self && self->onShownFileChanged) self->onShownFileChanged(doc, kind);
        });
    }
    const bool markdown = doc->format().mode == ViewMode::markdown;
    if (auto& sidebar = ctx_->sidebar) {
        sidebar->setOutlineItems({});
        sidebar->setShowOutlineSection(markdown);
        sidebar->reloadOpenFilesAndOutline();
    }
    // The page's load of a text starts with handing it over: the message is
    // built and passed to the page's process here, which for a large text is
    // part of what loading it costs.
    const int64_t handOverAt = ctx_->deps.queue->nowMs();
    EditorDocument shown;
    shown.content = doc->content();
    shown.literal = !markdown;
    shown.encoding = doc->encoding();
    shown.lang = doc->format().lang;
    shown.unlessEdited = unlessEdited && ctx_->isShown(doc);
    if (doc->url()) {
        std::string dir = FilePath::parent(*doc->url());
        if (!dir.empty()) shown.docDir = dir;
    }
    LocalImageAccess::shared().setDocumentFolder(shown.docDir);
    const uint64_t generation = ctx_->editor->loadDocument(std::move(shown));
    ctx_->binding.generation = generation;
    loadSentAtMs_ = handOverAt;
    ctx_->binding.document = doc;
    ctx_->sourceMode = false;
    ctx_->shownStats = DocStats{};
    ctx_->editor->statusView().update(ctx_->shownStats, doc->encoding(), false);
    if (auto& sidebar = ctx_->sidebar) sidebar->select(doc);
    chrome_->refreshWindowTitle(doc);
    if (doc->url() && !ctx_->isWatched(doc->url())) ctx_->watcher->watch(*doc->url());
    if (onLoaded) onLoaded(doc);
}

void PageHandoff::noteReportTaken() {
    if (!loadSentAtMs_) return;
    const int64_t now = ctx_->deps.queue->nowMs();
    const int64_t elapsed = now - *loadSentAtMs_;
    loadSentAtMs_.reset();
    if (ctx_->hooks.onDocumentShown) ctx_->hooks.onDocumentShown(elapsed, now - transitionStartedAtMs_);
}

} // namespace kestro
