/*
 * Lists the kept versions of the active document, compares one with the current text, and
 * restores, copies or saves it elsewhere. Opening fetches the page's text first, then loads the
 * list and shows it; the view's callbacks come back with row numbers that index that list.
 * Selecting, restoring, copying and saving all read through versionText, which first lets the
 * stored key follow the document. A restore becomes an edit in the page when the document is shown
 * there, and otherwise changes the document's content directly.
 */
#include "workflows/VersionHistory.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "history/LineDiff.h"
#include "model/FileEngine.h"
#include "model/FileError.h"
#include "model/FilePath.h"
#include "model/OpenDocument.h"
#include "platform/Desktop.h"
#include "platform/Dialogs.h"
#include "settings/AppSettings.h"
#include "sidebar/SidebarHost.h"
#include "workflows/DocumentSaver.h"
#include "workflows/DraftKeeper.h"
#include "workflows/PageHandoff.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

namespace kestro {

namespace {

std::tm localTime(int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// UTF-8 bytes of the form 10xxxxxx, which never start a character.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The differing middle of two lines, on character boundaries.
void markChange(DiffLine& line) {
    // Common bytes are counted from both ends and what lies between is the change. For "cat" and
    // "cart" the prefix is 2 and the suffix 1, so the left range is the empty [2, 2) and the right
    // one is [2, 3), the "r".
    const std::string& a = line.left;
    const std::string& b = line.right;
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    while (prefix > 0 && (isContinuation(a[prefix]) || (prefix < b.size() && isContinuation(b[prefix])))) --prefix;
    size_t suffix = 0;
    // Bounded by what the prefix left over, so the two never overlap: "aa" and "aaa" have prefix 2
    // and suffix 0, not a suffix of 2.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && (isContinuation(a[a.size() - suffix]) || isContinuation(b[b.size() - suffix]))) --suffix;
    line.leftFrom = prefix;
    line.leftTo = a.size() - suffix;
    line.rightFrom = prefix;
    line.rightTo = b.size() - suffix;
}

} // namespace

VersionHistory::VersionHistory(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                               std::shared_ptr<VersionKeeper> versions, std::shared_ptr<DocumentSaver> saver,
                               std::shared_ptr<DraftKeeper> drafts)
    : ctx_(std::move(context)),
      handoff_(std::move(handoff)),
      versions_(std::move(versions)),
      saver_(std::move(saver)),
      drafts_(std::move(drafts)) {}

// The system clock rather than a steady one, because the result is turned into calendar dates.
int64_t VersionHistory::wallNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string VersionHistory::timeLabel(int64_t timeMs, int64_t nowMs) {
    const int64_t ago = nowMs - timeMs;
    // A time ahead of now, as after the clock was set back, gives a negative age and falls through
    // to the dated labels. An age of 150,000 ms counts as 2 minutes.
    if (ago >= 0 && ago < 60'000) return "刚刚";
    if (ago >= 0 && ago < 3'600'000) return std::to_string(ago / 60'000) + " 分钟前";
    const std::tm then = localTime(timeMs);
    const std::tm now = localTime(nowMs);
    const std::string clock = twoDigits(then.tm_hour) + ":" + twoDigits(then.tm_min);
    std::tm yesterday = now;
    // Going back by calendar day instead of 24 hours stays right when a day is 23 or 25 hours
    // long. On the 1st the day becomes 0, which mktime turns into the last day of the month
    // before; it also recomputes tm_yday, which sameDay compares. The -1 in tm_isdst lets mktime
    // work out daylight saving for that day.
    yesterday.tm_mday -= 1;
    yesterday.tm_isdst = -1;
    std::mktime(&yesterday);
    auto sameDay = [](const std::tm& x, const std::tm& y) {
        return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
    };
    if (sameDay(then, now)) return "今天 " + clock;
    if (sameDay(then, yesterday)) return "昨天 " + clock;
    const std::string day = std::to_string(then.tm_mon + 1) + "月" + std::to_string(then.tm_mday) + "日";
    if (then.tm_year == now.tm_year) return day + " " + clock;
    // Versions from another year carry the year and drop the clock.
    return std::to_string(then.tm_year + 1900) + "年" + day;
}

// Builds side by side rows from the line diff, old text on the left and new on the right. Equal
// lines fill both sides.
std::vector<DiffLine> VersionHistory::compare(const std::string& oldText, const std::string& newText) {
    std::vector<DiffLine> out;
    const auto script = LineDiff::diff(oldText, newText);
    for (size_t i = 0; i < script.size();) {
        if (script[i].kind == LineDiff::Line::Kind::same) {
            DiffLine line;
            line.left = line.right = std::string(script[i].text);
            out.push_back(std::move(line));
            ++i;
            continue;
        }
        // A run of removed and added lines: paired up as changed lines.
        std::vector<std::string_view> removed, added;
        while (i < script.size() && script[i].kind != LineDiff::Line::Kind::same) {
            (script[i].kind == LineDiff::Line::Kind::removed ? removed : added).push_back(script[i].text);
            ++i;
        }
        // The k-th removed line is paired with the k-th added one, and the longer side's surplus
        // stays single: 3 removed and 1 added give one changed row and two removed rows.
        const size_t pairs = std::max(removed.size(), added.size());
        for (size_t k = 0; k < pairs; ++k) {
            DiffLine line;
            if (k < removed.size()) line.left = std::string(removed[k]);
            if (k < added.size()) line.right = std::string(added[k]);
            if (k < removed.size() && k < added.size()) {
                line.kind = DiffLine::Kind::changed;
                markChange(line);
            } else {
                line.kind = k < removed.size() ? DiffLine::Kind::removed : DiffLine::Kind::added;
                // The whole line counts as changed; the side without a line is empty, so its range
                // ends at 0.
                line.leftTo = line.left.size();
                line.rightTo = line.right.size();
            }
            out.push_back(std::move(line));
        }
    }
    return out;
}

void VersionHistory::open() {
    auto doc = ctx_->activeDocument();
    auto& store = ctx_->deps.history;
    if (!doc || !store) return;
    // The page may hold newer typing than the document, and both the draft below and the
    // comparison use the document's content. The document is held weakly meanwhile, so it can be
    // closed before the answer comes.
    handoff_->fetchPageText(doc, weakly([weakDoc = std::weak_ptr<OpenDocument>(doc)](VersionHistory& self) {
        auto doc = weakDoc.lock();
        if (!doc || !self.ctx_->isOpen(doc) || !self.ctx_->deps.history) return;
        // Typed into a new document moments ago: its draft is written now, and
        // with it the first version, rather than the window showing nothing.
        if (!VersionKeeper::keyOf(*doc) && doc->needsDraft() && self.drafts_) self.drafts_->keepAsDraft(doc);
        auto& store = *self.ctx_->deps.history;
        // Waits for queued writes, so that a version kept just now is in the list.
        store.flush();
        self.doc_ = doc;
        // A blank untitled document has no versions yet: an empty list.
        self.path_ = VersionKeeper::keyOf(*doc).value_or("");
        self.list_.clear();
        if (!self.path_.empty()) self.list_ = store.versions(self.path_, false);
        std::vector<HistoryRow> rows;
        const int64_t now = wallNowMs();
        for (size_t i = 0; i < self.list_.size(); ++i) {
            const auto& v = self.list_[i];
            HistoryRow row{"", timeLabel(v.timeMs, now), v.reason, "", v.damaged};
            if (i + 1 < self.list_.size()) {
                // The change is measured against the next entry in the list: 120 words followed by
                // an entry of 100 shows +20. Signed arithmetic lets a loss come out negative. The
                // last row has nothing to compare with and stays blank.
                const int64_t delta = static_cast<int64_t>(v.words) - static_cast<int64_t>(self.list_[i + 1].words);
                row.change = delta == 0 ? "" : (delta > 0 ? "+" : "−") + std::to_string(delta > 0 ? delta : -delta) + " 字";
            }
            rows.push_back(std::move(row));
        }
        // One view is reused while it is open; closing it resets view_, and the next opening makes
        // a new one.
        if (!self.view_ && self.ctx_->deps.makeHistoryView) {
            self.view_ = self.ctx_->deps.makeHistoryView();
            if (!self.view_) return;
            self.view_->onSelect = self.weakly([](VersionHistory& s, size_t row) { s.select(row); });
            self.view_->onRestore = self.weakly([](VersionHistory& s, size_t row) { s.restore(row); });
            self.view_->onCopy = self.weakly([](VersionHistory& s, size_t row) { s.copy(row); });
            self.view_->onSaveAs = self.weakly([](VersionHistory& s, size_t row) { s.saveAs(row); });
            self.view_->onClosed = self.weakly([](VersionHistory& s) { s.view_.reset(); });
        }
        if (!self.view_) return;
        self.view_->show("版本历史 — " + doc->displayName(), rows);
        if (!rows.empty()) self.select(0);
    }));
}

// A document's key changes when, for instance, a draft becomes a file. The loaded list keeps its
// ids, but they have to be looked up under the new key. A document that is gone or has no key
// leaves path_ as it was.
void VersionHistory::followDocument() {
    auto doc = doc_.lock();
    if (!doc || !ctx_->deps.history) return;
    auto key = VersionKeeper::keyOf(*doc);
    if (!key || *key == path_) return;
    // The move is queued on the store's worker; the read waits for it.
    ctx_->deps.history->flush();
    path_ = *key;
}

// Gives nothing, silently, for a row outside the list or without a store; a missing or damaged
// version also shows an error. Callers need only stop when it is empty.
std::optional<std::string> VersionHistory::versionText(size_t row) {
    if (row >= list_.size() || !ctx_->deps.history) return std::nullopt;
    followDocument();
    auto text = ctx_->deps.history->text(path_, list_[row].id);
    if (!text || text->damaged) {
        ctx_->presentError("这个版本已损坏，无法读取");
        return std::nullopt;
    }
    return std::move(text->text);
}

void VersionHistory::select(size_t row) {
    auto doc = doc_.lock();
    if (!doc || !view_) return;
    auto text = versionText(row);
    if (!text) return;
    // The right side is the document's content at this moment, not as it was when the list was
    // loaded.
    view_->showComparison(compare(*text, doc->content()));
}

void VersionHistory::restore(size_t row) {
    // The window can outlast its document, so this is checked before anything is read or replaced.
    auto doc = doc_.lock();
    if (!doc || !ctx_->isOpen(doc)) {
        ctx_->presentError("这个文档已关闭，请重新打开后再恢复");
        return;
    }
    auto text = versionText(row);
    if (!text) return;
    replaceText(doc, std::move(*text), HistoryReason::beforeRestore, weakly([](VersionHistory& self) {
        if (self.view_) self.view_->close();
        self.view_.reset();
    }));
}

void VersionHistory::replaceText(const std::shared_ptr<OpenDocument>& doc, std::string text, const char* reasonBefore,
                                 std::function<void()> done) {
    // No page edit is possible for a document that isn't shown, so the content is replaced at once
    // and done runs before this returns.
    if (!ctx_->isShown(doc)) {
        replaceOffPage(doc, std::move(text), reasonBefore);
        if (done) done();
        return;
    }
    // The page's latest text is kept first; then the new text replaces it as
    // one edit the user can undo, and autosave writes it.
    handoff_->fetchPageText(doc, weakly([doc, text = std::move(text), reasonBefore, done](VersionHistory& self) {
        // The document may have been closed while the page answered; then nothing is replaced and
        // done isn't called.
        if (!self.ctx_->isOpen(doc)) return;
        // Another document may have been shown in the meantime, and sending the text now would put
        // it into the wrong one.
        if (!self.ctx_->isShown(doc)) {
            self.replaceOffPage(doc, text, reasonBefore);
        } else {
            // Kept before the replacement is sent, while the document still has the text just
            // fetched. A null reasonBefore keeps no version.
            if (self.versions_ && reasonBefore) self.versions_->keep(doc, reasonBefore);
            self.ctx_->editor->send({{"type", "replaceText"}, {"text", text}});
        }
        if (done) done();
    }));
}

void VersionHistory::replaceOffPage(const std::shared_ptr<OpenDocument>& doc, std::string text, const char* reasonBefore) {
    // Has to come before updateContent, or the version would hold the new text instead of the one
    // being replaced.
    if (versions_ && reasonBefore) versions_->keep(doc, reasonBefore);
    doc->updateContent(std::move(text));
    // On its way to the page: the page gets the new text instead.
    if (ctx_->isActive(doc)) handoff_->loadIntoEditor(doc);
    // A document with a file is written right away if autosave is on; one without a file gets its
    // draft scheduled whatever that setting is.
    if (doc->url() && saver_ && ctx_->settings->values().autoSave) saver_->writeDocument(doc);
    if (!doc->url() && drafts_) drafts_->scheduleDraftFlush(doc);
    if (ctx_->sidebar) ctx_->sidebar->reloadOpenFilesAndOutline();
}

void VersionHistory::copy(size_t row) {
    auto text = versionText(row);
    if (!text || !ctx_->deps.desktop) return;
    ctx_->deps.desktop->copyToClipboard({}, *text);
}

void VersionHistory::saveAs(size_t row) {
    auto text = versionText(row);
    if (!text || !ctx_->deps.dialogs || row >= list_.size()) return;
    SavePanelRequest request;
    request.title = "另存为";
    if (VersionKeeper::isDraftKey(path_)) {
        // A draft's key names no place for the user's files.
        request.suggestedName = "未命名.md";
    } else {
        // versionText has already brought path_ up to date, so a renamed file suggests its present
        // name and folder.
        request.suggestedName = FilePath::lastComponent(path_);
        request.directory = FilePath::parent(path_);
    }
    // The encoding is taken along by value, since list_ may have been loaded anew by the time the
    // dialog answers. A version with none recorded is saved as UTF-8.
    const std::string encoding = list_[row].encoding.empty() ? "utf-8" : list_[row].encoding;
    ctx_->deps.dialogs->savePanel(request, weakly([text = std::move(*text), encoding](VersionHistory& self,
                                                                                      std::optional<std::string> path) {
        if (path) writeText(*self.ctx_, *path, text, encoding);
    }));
}

bool VersionHistory::writeText(WindowContext& context, const std::string& path, const std::string& text,
                               const std::string& encoding) {
    try {
        // Text that the wanted encoding can't represent is written as UTF-8 rather than refused.
        FileEngine::write(path, text, FileEngine::canEncode(text, encoding) ? std::string_view(encoding) : "utf-8");
        return true;
    } catch (const FileError& error) {
        // FileError is caught first for the sake of its own description; other exceptions show
        // what(). Either way the caller gets false after the user has seen the message.
        context.presentError(error.description());
    } catch (const std::exception& error) {
        context.presentError(error.what());
    }
    return false;
}

std::vector<ActionOf<VersionHistory>> VersionHistory::actions() {
    return {
        {"version-history", "<Primary><Shift>h", [](VersionHistory& w) { w.open(); }, {}},
    };
}

} // namespace kestro
