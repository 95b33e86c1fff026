/*
 * Replaces search matches across the workspace in stages: a plan is built off the main thread,
 * shown as preview rows that can be switched on or off, then applied, and the latest replacement
 * can be undone. Each file takes one of three routes: a closed file is written off the main
 * thread, an open document that is not shown changes its content and is saved, and the shown
 * document is edited through the page. Applying and undoing both wait for their slower routes with
 * a countdown, then search again. The preparing_ token and the writing_ flag keep these stages
 * from overlapping.
 */
#include "workflows/WorkspaceFind.h"

#include "history/HistoryDatabase.h"
#include "model/FileEngine.h"
#include "model/OpenDocument.h"
#include "model/WorkspaceStore.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "search/SearchError.h"
#include "workflows/DocumentSaver.h"
#include "workflows/PageHandoff.h"
#include "workflows/SearchPanelView.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

// The replace half of WorkspaceFind: the preview, the writes and their undo.
namespace kestro {

namespace {

// Counted in bytes, not characters. The ellipsis is added on top of this limit.
constexpr size_t maxPreviewLine = 200;

// The line of text around offset, without its break.
std::pair<size_t, size_t> lineAround(const std::string& text, size_t offset) {
    // The backward search starts one byte before offset, so a break at offset itself still belongs
    // to the line it ends. In "ab\ncd", offset 3 finds the break at 2 and gives 3 to 5, while
    // offset 2 gives 0 to 2.
    const size_t start = offset == 0 ? 0 : text.rfind('\n', offset - 1);
    const size_t from = start == std::string::npos || offset == 0 ? 0 : start + 1;
    size_t to = text.find('\n', offset);
    if (to == std::string::npos) to = text.size();
    // Drops the carriage return of a CRLF break; the comparison keeps an empty line from reaching
    // back past its start.
    if (to > from && text[to - 1] == '\r') --to;
    return {from, to};
}

// Cuts a preview line to at most maxPreviewLine bytes on a character boundary.
std::string shortened(std::string line) {
    if (line.size() <= maxPreviewLine) return line;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut steps back until it stands on
    // the first byte of a character. A three-byte character at bytes 199 to 201 is left out whole
    // and the cut ends at 199.
    size_t cut = maxPreviewLine;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line + "…";
}

} // namespace

// Writes nothing: it only has the plan built, and planReady shows the result. A call is ignored
// while a search, another plan or a write is under way, or when there are no results.
void WorkspaceFind::replaceAll(const std::string& replacement) {
    if (running_ || results_.empty() || preparing_ || writing_) return;
    // The plan reads every file again: thousands of them would stop the
    // window, so it is built off the main thread from the files' names alone.
    std::vector<FileMatches> files;
    files.reserve(results_.size());
    for (const auto& found : results_) {
        FileMatches file;
        file.path = found.path;
        file.relativePath = found.relativePath;
        file.encoding = found.encoding;
        file.stamp = found.stamp;
        file.fromOpenDocument = found.fromOpenDocument;
        files.push_back(std::move(file));
    }
    // The token serves twice: its value tells the worker to stop, and its address tells planReady
    // whether the plan is the one still awaited.
    auto token = std::make_shared<std::atomic<bool>>(false);
    preparing_ = token;
    if (view_) {
        view_->setError("");
        view_->setReplaceEnabled(false);
    }
    showStatus();
    auto queue = ctx_->deps.queue;
    std::weak_ptr<WorkspaceFind> weak = weak_from_this();
    // The open documents' texts are collected here, while the lambda is being made, so the worker
    // reads a snapshot and never the live documents.
    ctx_->runOffMain([query = searched_, files = std::move(files), replacement, open = openDocumentTexts(), token, queue,
                weak]() mutable {
        std::optional<ReplacePlan> plan;
        std::string error;
        try {
            plan = ReplacePlan::build(query, files, replacement, open, token.get());
        } catch (const SearchError& e) {
            // The plan stays empty in this case, which is how planReady tells a failure from a
            // plan without files.
            error = e.what();
        }
        // A cancelled build reports nothing, because dropPreparedPlan has already cleared
        // preparing_.
        if (token->load()) return;
        queue->post([weak, token, plan = std::move(plan), error = std::move(error)]() mutable {
            if (auto self = weak.lock()) self->planReady(token, std::move(plan), error);
        });
    });
}

void WorkspaceFind::dropPreparedPlan() {
    if (!preparing_) return;
    // Raising the flag stops the worker from posting; clearing the pointer makes planReady refuse
    // a plan that was already posted.
    preparing_->store(true);
    preparing_.reset();
}

void WorkspaceFind::planReady(const std::shared_ptr<std::atomic<bool>>& token, std::optional<ReplacePlan>&& plan,
                              const std::string& error) {
    if (!preparing_ || preparing_ != token) return;  // a new search came first
    preparing_.reset();
    if (view_) {
        // Also called with an empty error after a success, which clears the old message.
        view_->setError(error);
        view_->setReplaceEnabled(!results_.empty());
    }
    if (!plan) {
        showStatus();
        return;
    }
    plan_ = std::move(plan);
    previewRows_.clear();
    for (size_t f = 0; f < plan_->files.size(); ++f) {
        // Each file gets a heading row without an edit, followed by one row per edit. Two files
        // with two and one edits give five rows: {0, none}, {0, 0}, {0, 1}, {1, none}, {1, 0}.
        previewRows_.push_back({f, std::nullopt});
        for (size_t e = 0; e < plan_->files[f].edits.size(); ++e) previewRows_.push_back({f, e});
    }
    if (plan_->files.empty()) {
        notice_ = "没有可替换的内容" + problemList(plan_->skipped);
        // An empty plan is dropped so that applyReplace has nothing to act on; the reasons for
        // skipped files live on in the notice.
        plan_.reset();
        showStatus();
        return;
    }
    showStatus();
    if (view_) view_->showReplacePreview();
}

// Hands the files to a worker and brings them back through the queue together with their outcomes,
// where written[i] belongs to files[i]. An empty list still reaches then, and the countdowns in
// applyReplace and undoReplace depend on that.
void WorkspaceFind::writeFiles(
    std::vector<FileReplacement> files,
    std::function<void(WorkspaceFind&, std::vector<FileReplacement>&&, std::vector<Written>&&)> then) {
    auto queue = ctx_->deps.queue;
    auto finished = weakly(std::move(then));
    ctx_->runOffMain([files = std::move(files), queue, finished]() mutable {
        std::vector<Written> written;
        written.reserve(files.size());
        for (const auto& file : files) {
            Written w;
            w.applied = ReplacePlan::applyToFile(file);
            // Taken right after the write, so undoReplace can hand it back as the state the file
            // is expected to be in.
            if (w.applied.outcome == ReplacePlan::Outcome::written) w.stamp = FileEngine::stamp(file.path);
            written.push_back(std::move(w));
        }
        queue->post([files = std::move(files), written = std::move(written), finished]() mutable {
            finished(std::move(files), std::move(written));
        });
    });
}

// An index out of range, or no plan at all, gives a default row.
ReplacePreviewRow WorkspaceFind::previewRow(size_t index) const {
    ReplacePreviewRow row;
    if (!plan_ || index >= previewRows_.size()) return row;
    const auto& at = previewRows_[index];
    const auto& file = plan_->files[at.file];
    if (!at.edit) {
        row.isFile = true;
        // Shows included edits against all edits, such as 2/3. The heading counts as included as
        // soon as one edit is.
        row.title = file.relativePath + "（" + std::to_string(file.includedCount()) + "/" +
                    std::to_string(file.edits.size()) + " 处）";
        row.included = file.includedCount() > 0;
        return row;
    }
    const auto& edit = file.edits[*at.edit];
    const auto [from, to] = lineAround(file.text, edit.offset);
    // A match may run past the end of its first line. Then before shows that line alone, and after
    // gets no tail because end is not below to. Within one line, replacing "bar" in "foo bar" by
    // "x" takes "foo ", adds "x" and has no tail left.
    const size_t end = std::min<size_t>(edit.offset + edit.length, file.text.size());
    std::string before = file.text.substr(from, to - from);
    std::string after = file.text.substr(from, edit.offset - from) + edit.replacement +
                        (end < to ? file.text.substr(end, to - end) : std::string());
    // For a line of blanks alone the search finds nothing and returns npos, which makes erase
    // clear the whole string.
    auto trim = [](std::string& s) { s.erase(0, s.find_first_not_of(" \t")); };
    trim(before);
    trim(after);
    // Shortened only after trimming, so deep indentation does not use up the preview's bytes.
    row.title = shortened(std::move(before));
    row.after = shortened(std::move(after));
    row.line = edit.line;
    row.included = edit.included;
    return row;
}

void WorkspaceFind::setIncluded(size_t previewIndex, bool included) {
    if (!plan_ || previewIndex >= previewRows_.size()) return;
    const auto& at = previewRows_[previewIndex];
    auto& file = plan_->files[at.file];
    if (at.edit) {
        file.edits[*at.edit].included = included;
        return;
    }
    // A heading row switches every edit of its file at once.
    for (auto& edit : file.edits) edit.included = included;
}

// No file has been written at this stage, so dropping the plan is enough. The rows are indexes
// into it and must go with it.
void WorkspaceFind::cancelReplace() {
    plan_.reset();
    previewRows_.clear();
    if (view_) view_->closeReplacePreview();
}

// Sorts the included files by route. Open documents that are not shown are changed within the
// loop; closed files and the shown document finish later, and the last of them reports.
void WorkspaceFind::applyReplace() {
    if (!plan_) return;
    // Moved out at once, so a second call finds no plan and returns.
    ReplacePlan plan = std::move(*plan_);
    plan_.reset();
    previewRows_.clear();
    if (view_) view_->closeReplacePreview();

    // Shared with the callbacks, which add to it after this method has returned.
    struct Progress {
        size_t matches = 0, files = 0;
        std::vector<UnreadableItem> skipped;
        std::vector<Replaced> replaced;
    };
    auto progress = std::make_shared<Progress>();
    progress->skipped = plan.skipped;
    std::shared_ptr<OpenDocument> shownDoc;
    FileReplacement shownFile;
    std::vector<FileReplacement> closedFiles;

    for (auto& file : plan.files) {
        const size_t count = file.includedCount();
        // A file with all its edits switched off is neither written nor listed as skipped.
        if (count == 0) continue;
        // Whether the search read it from its document or its file, an open
        // file changes through its document.
        if (auto doc = ctx_->openFiles.document(file.path)) {
            if (ctx_->isShown(doc)) {
                shownDoc = doc;
                shownFile = std::move(file);
                continue;
            }
            // The edits are offsets into file.text and would land in the wrong places in any other
            // text, so the whole content has to match.
            if (doc->content() != file.text) {
                progress->skipped.push_back({file.relativePath, "在搜索后已在编辑器中更改，未替换"});
                continue;
            }
            std::string text = file.newText();
            if (versions_) versions_->keepText(file.path, file.text, HistoryReason::beforeReplace, file.encoding);
            doc->updateContent(text);
            saver_->writeDocument(doc);  // a failed write is shown there; the text stays in the document
            progress->replaced.push_back({file.path, file.text, std::move(text), file.encoding, std::nullopt});
            progress->matches += count;
            ++progress->files;
            continue;
        }
        file.openDocument = false;
        // Kept before the write, which may not happen: the file may have
        // changed since the search, but the text is one it held.
        if (versions_) versions_->keepText(file.path, file.text, HistoryReason::beforeReplace, file.encoding);
        closedFiles.push_back(std::move(file));
    }

    // The closed files are written off the main thread and the shown document
    // through the page; whichever ends last reports.
    auto parts = std::make_shared<int>(1 + (shownDoc ? 1 : 0));
    // Blocks replaceAll and undoReplace until done has been called for each part.
    writing_ = true;
    if (view_) view_->setReplaceEnabled(false);
    auto done = weakly([progress, parts](WorkspaceFind& self) {
        // The closed files always count as one part, even when there are none, and a shown
        // document adds a second. With two parts the first call leaves 1 and returns, and the
        // second reaches 0 and reports.
        if (--*parts > 0) return;
        self.writing_ = false;
        // Overwrites the earlier list, so only the latest replacement can be undone.
        self.lastReplace_ = std::move(progress->replaced);
        if (self.view_) self.view_->setUndoReplaceEnabled(!self.lastReplace_.empty());
        self.reportReplace(progress->matches, progress->files, progress->skipped);
    });
    if (view_ && !closedFiles.empty()) view_->setStatus("正在替换…", true);
    writeFiles(std::move(closedFiles), [progress, done](WorkspaceFind&, std::vector<FileReplacement>&& files,
                                                        std::vector<Written>&& written) {
        for (size_t i = 0; i < files.size(); ++i) {
            auto& file = files[i];
            const auto& applied = written[i].applied;
            if (applied.outcome == ReplacePlan::Outcome::written) {
                progress->matches += file.includedCount();
                ++progress->files;
                // Built before file.text is moved away below, since the new text is derived from
                // it.
                std::string after = file.newText();
                progress->replaced.push_back(
                    {std::move(file.path), std::move(file.text), std::move(after), std::move(file.encoding), written[i].stamp});
            } else if (applied.outcome != ReplacePlan::Outcome::unchanged) {
                // An unchanged file is neither counted nor listed; the remaining outcomes bring a
                // message of their own.
                progress->skipped.push_back({file.relativePath, applied.message});
            }
        }
        done();
    });
    if (!shownDoc) return;
    const size_t count = shownFile.includedCount();
    std::string text = shownFile.newText();
    const std::string expected = shownFile.text;  // the lambda below takes shownFile
    replaceInOpenDocument(shownDoc, expected, text,
                          [progress, done, count, file = std::move(shownFile), text](bool replaced) mutable {
                              if (replaced) {
                                  progress->replaced.push_back({file.path, file.text, text, file.encoding, std::nullopt});
                                  progress->matches += count;
                                  ++progress->files;
                              } else {
                                  progress->skipped.push_back({file.relativePath, "在搜索后已在编辑器中更改，未替换"});
                              }
                              done();
                          });
}

// Fetches the page's text, checks it against expected, sends the new text, then fetches again to
// see whether it took. finished receives true only if the document ends up holding exactly text.
void WorkspaceFind::replaceInOpenDocument(const std::shared_ptr<OpenDocument>& doc, const std::string& expected,
                                          const std::string& text, std::function<void(bool done)> finished) {
    // The page's latest text first: a keystroke since the search must not be
    // replaced by the text it was searched in.
    std::weak_ptr<OpenDocument> weakDoc = doc;
    handoff_->fetchPageText(doc, weakly([weakDoc, expected, text, finished](WorkspaceFind& self) {
        auto doc = weakDoc.lock();
        // The document may have been closed or hidden while the page answered, or the fetch may
        // have brought in newer typing. In each case nothing is sent.
        if (!doc || !self.ctx_->isShown(doc) || doc->content() != expected) {
            finished(false);
            return;
        }
        // One edit of the page, undone with one undo; the page reports it and
        // autosave writes it.
        if (self.versions_) self.versions_->keep(doc, HistoryReason::beforeReplace);
        self.ctx_->editor->send({{"type", "replaceText"}, {"text", text}});
        // Sending gives no result here, so success is judged by reading the text back.
        self.handoff_->fetchPageText(doc, [weakDoc, text, finished] {
            auto doc = weakDoc.lock();
            const bool replaced = doc && doc->content() == text;
            if (doc && !replaced) Log::info("[search] 编辑器未能替换 %@", doc->url().value_or(""));
            finished(replaced);
        });
    }));
}

// Five matches in two files give "已替换 5 处，2 个文件"; skipped files add their number to the notice and
// are listed in an error.
void WorkspaceFind::reportReplace(size_t matches, size_t files, const std::vector<UnreadableItem>& skipped) {
    notice_ = "已替换 " + std::to_string(matches) + " 处，" + std::to_string(files) + " 个文件";
    if (!skipped.empty()) {
        notice_ += "，" + std::to_string(skipped.size()) + " 个文件未替换";
        ctx_->presentError("以下文件未替换：" + problemList(skipped));
    }
    // The results are of the old texts now.
    start();
}

// Takes the same three routes as applyReplace with the texts swapped. A file is restored only if
// it still holds what the replacement left there.
void WorkspaceFind::undoReplace() {
    if (lastReplace_.empty() || writing_) return;
    // Taken over before any work starts, so the same replacement cannot be undone twice.
    auto replaced = std::move(lastReplace_);
    lastReplace_.clear();
    if (view_) view_->setUndoReplaceEnabled(false);
    auto skipped = std::make_shared<std::vector<UnreadableItem>>();
    auto restored = std::make_shared<size_t>(0);
    std::shared_ptr<OpenDocument> shownDoc;
    Replaced shownEntry;
    std::vector<FileReplacement> closedFiles;
    for (auto& entry : replaced) {
        // With the root /w, /w/a/b.md is reported as a/b.md. The slash is part of the comparison,
        // so /w2/b.md keeps its full path.
        const std::string name = ctx_->workspace && ctx_->workspace->rootURL() &&
                                         entry.path.rfind(*ctx_->workspace->rootURL() + "/", 0) == 0
                                     ? entry.path.substr(ctx_->workspace->rootURL()->size() + 1)
                                     : entry.path;
        if (auto doc = ctx_->openFiles.document(entry.path)) {
            if (ctx_->isShown(doc)) {
                shownDoc = doc;
                shownEntry = std::move(entry);
                continue;
            }
            if (doc->content() != entry.after) {
                skipped->push_back({name, "替换后已被更改"});
                continue;
            }
            doc->updateContent(entry.before);
            saver_->writeDocument(doc);
            ++*restored;
            continue;
        }
        FileReplacement back;
        back.path = entry.path;
        back.relativePath = name;
        back.encoding = entry.encoding;
        // The stamp from just after the replacement lets the write step notice a file changed
        // since then.
        back.stamp = entry.stamp;
        back.text = entry.after;
        // One edit spans the whole replaced text: for 12 bytes it starts at 0, has length 12 and
        // puts the old text in their place. This lets undo use the same writing code as a
        // replacement.
        back.edits.push_back({0, static_cast<uint32_t>(entry.after.size()), 1, std::move(entry.before), true});
        closedFiles.push_back(std::move(back));
    }
    auto parts = std::make_shared<int>(1 + (shownDoc ? 1 : 0));
    // Cleared in done once the closed files and any shown document have both finished.
    writing_ = true;
    if (view_) view_->setReplaceEnabled(false);
    auto done = weakly([skipped, restored, parts](WorkspaceFind& self) {
        if (--*parts > 0) return;
        self.writing_ = false;
        self.notice_ = "已撤销替换：" + std::to_string(*restored) + " 个文件";
        if (!skipped->empty()) self.ctx_->presentError("以下文件未撤销：" + problemList(*skipped));
        self.start();
    });
    if (view_ && !closedFiles.empty()) view_->setStatus("正在撤销替换…", true);
    writeFiles(std::move(closedFiles), [skipped, restored, done](WorkspaceFind&, std::vector<FileReplacement>&& files,
                                                                 std::vector<Written>&& written) {
        for (size_t i = 0; i < files.size(); ++i) {
            // A file changed since the replacement gets its own wording; other failures use the
            // message that came with the outcome.
            const auto& applied = written[i].applied;
            if (applied.outcome == ReplacePlan::Outcome::written) ++*restored;
            else
                skipped->push_back({files[i].relativePath, applied.outcome == ReplacePlan::Outcome::changedOnDisk
                                                               ? "替换后已被修改"
                                                               : applied.message});
        }
        done();
    });
    if (!shownDoc) return;
    const std::string before = shownEntry.before;
    const std::string after = shownEntry.after;
    // The replaced text is now the expected one and the original is what gets sent, the reverse of
    // the call in applyReplace.
    replaceInOpenDocument(shownDoc, after, before,
                          [skipped, restored, done, path = shownEntry.path](bool ok) {
                              if (ok) ++*restored;
                              else skipped->push_back({path, "替换后已被更改"});
                              done();
                          });
}

} // namespace kestro
