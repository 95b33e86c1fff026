/*
 * Lists the documents in the history whose files are gone, previews the last version of each, and
 * copies it or writes it back to a file. Opening flushes the store, fills the list, creates the
 * view if there is none and then shows one row per entry. The view reports rows as indexes into
 * that list, so the list and the shown rows have to be replaced together. Preview, copy and
 * restore all fetch their text through one checked lookup. A successful restore opens the file
 * and, if the view is still there, builds the list again.
 */
#include "workflows/DeletedFiles.h"

#include "history/HistoryStore.h"
#include "history/LineDiff.h"
#include "model/DraftTitle.h"
#include "model/FilePath.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "workflows/DocumentOpener.h"
#include "workflows/HistoryView.h"
#include "workflows/VersionHistory.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

namespace kestro {

DeletedFiles::DeletedFiles(std::shared_ptr<WindowContext> context, std::shared_ptr<DocumentOpener> opener)
    : ctx_(std::move(context)), opener_(std::move(opener)) {}

// Entries with a plain file path stay just as the store returned them; the test here removes draft
// entries alone.
std::vector<DeletedDocument> DeletedFiles::gone(HistoryStore& store) {
    auto list = store.deletedDocuments();
    // A draft's key is never a file: the draft is gone when its own file is.
    std::erase_if(list, [](const DeletedDocument& d) {
        return VersionKeeper::isDraftKey(d.path) && VersionKeeper::draftExists(d.path);
    });
    return list;
}

void DeletedFiles::open() {
    auto& store = ctx_->deps.history;
    if (!store) return;
    // Flushed before the query, so that versions still waiting to be stored are counted.
    store->flush();
    list_ = gone(*store);
    // An existing view is filled again, which is how restore refreshes it. Once closed, the view
    // is dropped by onClosed, and the next open() makes a new one with its callbacks attached.
    if (!view_ && ctx_->deps.makeDeletedFilesView) {
        view_ = ctx_->deps.makeDeletedFilesView();
        if (!view_) return;
        view_->onSelect = weakly([](DeletedFiles& s, size_t row) { s.select(row); });
        view_->onRestore = weakly([](DeletedFiles& s, size_t row) { s.restore(row); });
        view_->onCopy = weakly([](DeletedFiles& s, size_t row) { s.copy(row); });
        view_->onClosed = weakly([](DeletedFiles& s) { s.view_.reset(); });
    }
    if (!view_) return;
    std::vector<HistoryRow> rows;
    const int64_t now = VersionHistory::wallNowMs();
    for (const auto& d : list_) {
        rows.push_back({title(d), VersionHistory::timeLabel(d.last.timeMs, now), d.last.reason, "", d.last.damaged});
    }
    view_->show(list_.empty() ? "已删除的文件（无）" : "已删除的文件", rows);
    // With no entries the preview is cleared, or the text of an entry no longer listed would stay
    // visible. Otherwise the first row is previewed at once.
    if (list_.empty()) view_->showComparison({});
    else select(0);
}

std::string DeletedFiles::title(const DeletedDocument& d) {
    if (!VersionKeeper::isDraftKey(d.path)) return FilePath::lastComponent(d.path) + " — " + FilePath::parent(d.path);
    // A draft is known by its title, as the drafts menu showed it.
    std::string text;
    // A missing or damaged version leaves the text empty, and the title is then whatever
    // draftTitle gives for an empty text. No error is shown, since this runs for each draft while
    // the list is built.
    if (auto last = ctx_->deps.history->text(d.path, d.last.id); last && !last->damaged) text = std::move(last->text);
    return "草稿「" + draftTitle(text) + "」";
}

// A row out of range or a missing store gives nothing, silently. A version that is missing or
// damaged is also reported to the user, so callers can simply stop on an empty result.
std::optional<VersionText> DeletedFiles::lastText(size_t row) {
    if (row >= list_.size() || !ctx_->deps.history) return std::nullopt;
    auto text = ctx_->deps.history->text(list_[row].path, list_[row].last.id);
    if (!text || text->damaged) {
        ctx_->presentError("这个版本已损坏，无法读取");
        return std::nullopt;
    }
    return text;
}

void DeletedFiles::select(size_t row) {
    auto text = lastText(row);
    if (!text || !view_) return;
    // The preview: the version's lines, unmarked.
    std::vector<DiffLine> lines;
    for (auto line : LineDiff::splitLines(text->text)) {
        DiffLine d;
        // Both sides hold the same line, so the comparison view has no difference to mark.
        d.left = d.right = std::string(line);
        lines.push_back(std::move(d));
    }
    view_->showComparison(lines);
}

void DeletedFiles::copy(size_t row) {
    auto text = lastText(row);
    if (text && ctx_->deps.desktop) ctx_->deps.desktop->copyToClipboard({}, text->text);
}

void DeletedFiles::restore(size_t row) {
    auto text = lastText(row);
    if (!text || !ctx_->deps.dialogs) return;
    const std::string& path = list_[row].path;
    SavePanelRequest request;
    request.title = "恢复到";
    if (VersionKeeper::isDraftKey(path)) {
        // A draft never had a file: a new one, where the panel suggests.
        request.suggestedName = "未命名.md";
    } else {
        request.suggestedName = FilePath::lastComponent(path);
        // The old folder only when it is still there; the panel's own choice otherwise.
        if (FilePath::isDirectory(FilePath::parent(path))) request.directory = FilePath::parent(path);
    }
    // A version recorded without an encoding is written as UTF-8.
    const std::string encoding = text->encoding.empty() ? "utf-8" : text->encoding;
    // The callback carries the text and encoding itself instead of the row: the list may have been
    // rebuilt before the panel is answered, and the same index could then mean another document.
    ctx_->deps.dialogs->savePanel(request, weakly([text = std::move(text->text), encoding](DeletedFiles& self,
                                                                                          std::optional<std::string> chosen) {
        if (!chosen || chosen->empty()) return;
        // After a failed write nothing is opened and the list stays as it is.
        if (!VersionHistory::writeText(*self.ctx_, *chosen, text, encoding)) return;
        Log::info("[history] 已恢复 %@", *chosen);
        if (self.opener_) self.opener_->openFile(*chosen);
        if (self.view_) self.open();  // the list without it, when it came back where it was
    }));
}

std::vector<ActionOf<DeletedFiles>> DeletedFiles::actions() {
    return {
        {"deleted-files", "", [](DeletedFiles& w) { w.open(); }, {}},
    };
}

} // namespace kestro
