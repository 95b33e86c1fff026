/*
 * Runs the workspace search and turns its results into rows for the panel. A query change waits
 * for the debounce timer, then start() clears the old results and launches the engine, whose
 * callbacks post batches and the final summary to the main queue. A generation number, raised
 * whenever a search is started or given up, lets takeBatch() and finish() ignore late posts.
 * Choosing a match stores a message for the page, which documentShown() sends once that file is on
 * screen.
 */
#include "workflows/WorkspaceFind.h"

#include "history/HistoryDatabase.h"
#include "model/FileEngine.h"
#include "model/OpenDocument.h"
#include "model/WorkspaceStore.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "search/SearchError.h"
#include "workflows/DocumentOpener.h"
#include "workflows/DocumentSaver.h"
#include "workflows/PageHandoff.h"
#include "workflows/SearchPanelView.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

#include <algorithm>

namespace kestro {

namespace {

constexpr size_t maxListedProblems = 5;

// The cast matters where char is signed: the bytes of a Chinese character would be negative there
// and pass the comparison. An empty text counts as ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Each entry starts with a line break, so the list can follow a heading directly. Seven items give
// five lines and a last one saying 2 more.
std::string WorkspaceFind::problemList(const std::vector<UnreadableItem>& items) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < maxListedProblems; ++i)
        text += "\n" + items[i].relativePath + "：" + items[i].reason;
    if (items.size() > maxListedProblems) text += "\n……另有 " + std::to_string(items.size() - maxListedProblems) + " 个";
    return text;
}

WorkspaceFind::WorkspaceFind(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                             std::shared_ptr<DocumentOpener> opener, std::shared_ptr<DocumentSaver> saver,
                             std::shared_ptr<VersionKeeper> versions)
    : ctx_(std::move(context)),
      handoff_(std::move(handoff)),
      opener_(std::move(opener)),
      saver_(std::move(saver)),
      versions_(std::move(versions)) {}

WorkspaceFind::~WorkspaceFind() {
    if (debounce_) debounce_->cancel();
}

void WorkspaceFind::setView(SearchPanelView* view) { view_ = view; }

void WorkspaceFind::show() {
    if (view_) view_->showAndFocus();
}

// The old rows stay listed during the pause; start() clears them. Cancelling the engine does not
// recall batches already posted, so the generation is raised here as well.
void WorkspaceFind::queryChanged(SearchQuery query) {
    query_ = std::move(query);
    notice_.clear();
    dropPreparedPlan();
    if (debounce_) debounce_->cancel();
    // The running search is of no use any more: it stops now, not after the pause.
    engine_.cancel();
    ++generation_;
    running_ = false;
    debounce_ = ctx_->deps.queue->after(debounceMs, weakly([](WorkspaceFind& self) {
        self.debounce_.reset();
        self.start();
    }));
}

// The notice is cleared here and not in start(), so that a search started in another way can still
// show what the last replace did.
void WorkspaceFind::searchNow() {
    notice_.clear();
    start();
}

// Drops results, preview and undo data, yet keeps query_, so the same words can be searched in the
// next workspace.
void WorkspaceFind::reset() {
    dropPreparedPlan();
    writing_ = false;
    if (debounce_) debounce_->cancel();
    debounce_.reset();
    engine_.cancel();
    ++generation_;
    running_ = false;
    results_.clear();
    rows_.clear();
    summary_.reset();
    plan_.reset();
    previewRows_.clear();
    lastReplace_.clear();
    notice_.clear();
    if (view_) {
        view_->resultsCleared();
        view_->setError("");
        view_->setStatus("", false);
        view_->setReplaceEnabled(false);
        view_->setUndoReplaceEnabled(false);
    }
}

void WorkspaceFind::start() {
    dropPreparedPlan();
    if (debounce_) debounce_->cancel();
    debounce_.reset();
    ++generation_;
    results_.clear();
    rows_.clear();
    summary_.reset();
    // query_ may change while these results are still listed; revealing a match needs the query
    // that found it.
    searched_ = query_;
    if (view_) {
        view_->resultsCleared();
        view_->setError("");
        view_->setReplaceEnabled(false);
    }
    // The two branches differ in type, so the result is a temporary optional, kept alive by the
    // const reference.
    const auto& root = ctx_->workspace ? ctx_->workspace->rootURL() : std::nullopt;
    if (query_.pattern.empty() || !root) {
        engine_.cancel();
        running_ = false;
        // The notice wins if there is one. The request to open a folder appears only for a
        // non-empty pattern without a notice; an empty pattern without one clears the line.
        if (view_) view_->setStatus(query_.pattern.empty() || !notice_.empty() ? notice_ : "请先打开工作区文件夹", false);
        return;
    }
    root_ = *root;
    const uint64_t generation = generation_;
    auto queue = ctx_->deps.queue;
    // The engine's callbacks capture only the queue, the weak pointer and the number. The pointer
    // is locked inside the posted task, so this object is touched, and perhaps released, on the
    // main queue and not on a worker.
    std::weak_ptr<WorkspaceFind> weak = weak_from_this();
    try {
        engine_.start(
            query_, root_, openDocumentTexts(),
            [queue, weak, generation](std::vector<FileMatches>&& batch) {
                queue->post([weak, generation, batch = std::move(batch)]() mutable {
                    if (auto self = weak.lock()) self->takeBatch(generation, std::move(batch));
                });
            },
            [queue, weak, generation](SearchSummary&& summary) {
                queue->post([weak, generation, summary = std::move(summary)]() mutable {
                    if (auto self = weak.lock()) self->finish(generation, std::move(summary));
                });
            });
    } catch (const SearchError& error) {
        // The engine refused the query, so no finish() will follow; the error is shown and the
        // status emptied here.
        running_ = false;
        if (view_) {
            view_->setError(error.what());
            view_->setStatus("", false);
        }
        return;
    }
    running_ = true;
    startedAtMs_ = ctx_->deps.queue->nowMs();
    firstShown_ = false;
    showStatus();
}

// Rows are flat: a first file with two matches adds its own row and then matches 0 and 1, reported
// as three rows from index 0. Rows refer to results by index, which stays right when the vector
// grows.
void WorkspaceFind::takeBatch(uint64_t generation, std::vector<FileMatches>&& batch) {
    if (generation != generation_) return;
    const size_t firstNew = rows_.size();
    for (auto& file : batch) {
        const size_t index = results_.size();
        rows_.push_back({index, std::nullopt});
        for (size_t m = 0; m < file.matches.size(); ++m) rows_.push_back({index, m});
        results_.push_back(std::move(file));
    }
    if (view_ && rows_.size() > firstNew) view_->resultsAppended(firstNew, rows_.size() - firstNew);
    if (!firstShown_ && !rows_.empty()) {
        firstShown_ = true;
        Log::info("[search] 首批结果 %@ ms", ctx_->deps.queue->nowMs() - startedAtMs_);
    }
    showStatus();
}

void WorkspaceFind::finish(uint64_t generation, SearchSummary&& summary) {
    if (generation != generation_) return;
    running_ = false;
    summary_ = std::move(summary);
    Log::info("[search] 完成 %@ ms，%@ 个文件", ctx_->deps.queue->nowMs() - startedAtMs_, results_.size());
    if (view_) {
        // A summary without a runaway file passes an empty text, which clears an earlier error.
        view_->setError(summary_->runawayFile ? summary_->runawayMessage : std::string());
        view_->setReplaceEnabled(!results_.empty());
    }
    showStatus();
}

// Totals are counted from the results on each call, so they are right between batches too. A
// running search, then a replace being prepared, hides the summary and the notice.
void WorkspaceFind::showStatus() {
    if (!view_) return;
    size_t matches = 0;
    for (const auto& file : results_) matches += file.matches.size();
    std::string text = std::to_string(matches) + " 处结果，" + std::to_string(results_.size()) + " 个文件";
    if (running_) {
        view_->setStatus("正在搜索… " + text, true);
        return;
    }
    if (preparing_) {
        view_->setStatus("正在读取要替换的文件… " + text, true);
        return;
    }
    if (summary_) {
        if (summary_->matchLimitHit) text += "（结果过多，只列出前 " + std::to_string(matches) + " 处）";
        if (summary_->binaryFilesSkipped)
            text += "\n跳过 " + std::to_string(summary_->binaryFilesSkipped) + " 个二进制文件";
        if (summary_->largeFilesSkipped)
            text += "\n跳过 " + std::to_string(summary_->largeFilesSkipped) + " 个大于 20 MB 的文件";
        if (!summary_->unreadable.empty())
            text += "\n" + std::to_string(summary_->unreadable.size()) + " 个无法读取：" + problemList(summary_->unreadable);
    }
    // Put in front last, so the notice stands above the counts and the skipped files.
    if (!notice_.empty()) text = notice_ + "\n" + text;
    view_->setStatus(text, false);
}

std::unordered_map<std::string, std::string> WorkspaceFind::openDocumentTexts() const {
    // A document with no unsaved changes holds what its file holds: the file is read.
    std::unordered_map<std::string, std::string> texts;
    // Unsaved text is handed to the engine by path, so matches agree with what the editor holds.
    // Documents without a file have no path and are left out.
    for (const auto& doc : ctx_->openFiles.documents) {
        if (doc->url() && doc->isDirty()) texts.emplace(*doc->url(), doc->content());
    }
    return texts;
}

SearchRowContent WorkspaceFind::rowContent(size_t index) const {
    SearchRowContent content;
    // An index past the end gives an empty row, as the list may ask for one after the results were
    // cleared.
    if (index >= rows_.size()) return content;
    const auto& row = rows_[index];
    const auto& file = results_[row.file];
    if (!row.match) {
        content.isFile = true;
        content.title = file.relativePath;
        content.detail = std::to_string(file.matches.size()) + " 处";
        return content;
    }
    const auto& match = file.matches[*row.match];
    const std::string_view preview = file.preview(match);
    // Leading blanks of the line are dropped; a line cut before the match says so.
    size_t skip = 0;
    while (skip < match.start && (preview[skip] == ' ' || preview[skip] == '\t')) ++skip;
    content.title = match.previewOffset > 0 ? "…" : "";
    const size_t lead = content.title.size();
    content.title += preview.substr(skip);
    // The offsets move with the text. In "    let x = 1" the match x is at 8 to 9; dropping four
    // blanks makes it 4 to 5, and a leading "…", three bytes in UTF-8, makes it 7 to 8. The skip
    // stops at the match, so the subtraction cannot go below zero.
    content.highlightStart = static_cast<uint32_t>(lead + match.start - skip);
    content.highlightEnd = static_cast<uint32_t>(lead + match.end - skip);
    content.detail = std::to_string(match.line);
    return content;
}

void WorkspaceFind::activate(size_t index) {
    if (index >= rows_.size()) return;
    const auto& row = rows_[index];
    const auto& file = results_[row.file];
    if (!row.match) {
        // A match still waiting from an earlier click must not be selected when only the file was
        // asked for.
        pendingReveal_.reset();
        // Copied because file points into results_, which may be cleared while the file is being
        // opened.
        const std::string path = file.path;
        opener_->openFile(path);
        return;
    }
    revealInPage(file, file.matches[*row.match]);
}

void WorkspaceFind::revealInPage(const FileMatches& file, const SearchMatch& match) {
    nlohmann::json message = {
        {"type", "revealMatch"},
        {"query", searched_.pattern},
        {"caseSensitive", searched_.caseSensitive},
        // The page's whole-word rule would refuse a CJK word inside a sentence.
        {"wholeWord", searched_.wholeWord && isAscii(searched_.pattern)},
        {"regexp", searched_.regex},
        {"line", match.line},
        {"column", match.column},
        {"length", match.end16 - match.start16},
    };
    const std::string path = file.path;
    // Stored before the open, so that a document shown during openFile() already finds its
    // message.
    pendingReveal_ = PendingReveal{path, std::move(message)};
    opener_->openFile(path);
    // Already shown: nothing is loaded, the match is selected now.
    auto doc = ctx_->openFiles.document(path);
    // The message may have been sent during the open, hence the second look at pendingReveal_.
    if (pendingReveal_ && doc && ctx_->isShown(doc)) documentShown(doc);
}

// Another document leaves the message waiting; the right one takes it, so it is sent once. A
// document without a file never equals the path.
void WorkspaceFind::documentShown(const std::shared_ptr<OpenDocument>& doc) {
    if (!pendingReveal_ || !doc || doc->url() != pendingReveal_->path) return;
    auto message = std::move(pendingReveal_->message);
    pendingReveal_.reset();
    ctx_->editor->send(std::move(message));
}

std::vector<ActionOf<WorkspaceFind>> WorkspaceFind::actions() {
    return {
        {"find-in-workspace", "<Primary><Shift>f", [](WorkspaceFind& w) { w.show(); }, {}},
    };
}

} // namespace kestro
