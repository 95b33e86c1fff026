#include "workflows/OutsideChanges.h"

#include "history/HistoryDatabase.h"
#include "model/FileEngine.h"
#include "model/FileError.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "sidebar/SidebarHost.h"
#include "workflows/PageHandoff.h"
#include "workflows/VersionKeeper.h"
#include "workflows/WindowContext.h"

#include <string_view>

namespace kestro {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view byteOrderMarkUtf8 = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

// The byte-order mark that may open a file in the named encoding.
std::string_view byteOrderMark(const std::string& name) {
    if (name == "utf-8") return byteOrderMarkUtf8;
    if (name == "utf-16le") return std::string_view("\xFF\xFE", 2);
    if (name == "utf-16be") return std::string_view("\xFE\xFF", 2);
    return {};
}

void trimByteOrderMarks(std::string& text) {
    while (text.size() >= byteOrderMarkUtf8.size() && std::string_view(text).substr(0, 3) == byteOrderMarkUtf8) {
        text.erase(0, byteOrderMarkUtf8.size());
    }
    while (text.size() >= byteOrderMarkUtf8.size() &&
           std::string_view(text).substr(text.size() - 3) == byteOrderMarkUtf8) {
        text.erase(text.size() - byteOrderMarkUtf8.size());
    }
}

// Our own write reported anyway: the file is exactly as we left it.
bool isAsLastLeft(const OpenDocument& doc) {
    return doc.url() && doc.diskStamp() && FileEngine::stamp(*doc.url()) == doc.diskStamp();
}

} // namespace

OutsideChanges::OutsideChanges(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                               std::shared_ptr<VersionKeeper> versions)
    : ctx_(std::move(context)), handoff_(std::move(handoff)), versions_(std::move(versions)) {}

bool OutsideChanges::isAwaitingExternalAnswer(const std::shared_ptr<OpenDocument>& doc) const {
    return doc && alerts_.count(doc.get()) > 0;
}

void OutsideChanges::handleExternalChange(const std::string& url, ChangeKind kind) {
    auto doc = ctx_->openFiles.document(url);
    if (!doc) return;
    if (kind == ChangeKind::deleted) {
        doc->forgetDiskStamp();
        presentDeletedAlert(doc);
        return;
    }
    if (isAwaitingExternalAnswer(doc)) return;  // the open question covers this change too
    auto& editor = *ctx_->editor;
    if (doc->url() && ctx_->isActive(doc) && ctx_->isShown(doc) && !editor.hasPendingTextRequests()) {
        if (isAsLastLeft(*doc)) return;
        if (doc->isDirty()) {
            presentExternalChangeAlert(doc);
            return;
        }
        // Unedited as far as the window knows. The page itself decides whether
        // a keystroke is still on its way: it takes the new version only if it
        // holds nothing unreported, and otherwise keeps its text and the user
        // is asked. No round trip for the page's text first, so a large file
        // follows the other program without a visible pause.
        if (editor.hasOutstandingDeclinableLoad()) {
            // The page has not answered the last one: a second would meet its
            // refusal of the first and the report that follows it would be lost.
            changeAfterAnswer_ = *doc->url();
            return;
        }
        reload(doc, true);
        return;
    }
    // Decide on the page's latest text: a keystroke still on its way makes the
    // document dirty, and then it is asked about instead of replaced.
    handoff_->withFreshText(doc, std::nullopt, weakly([doc](OutsideChanges& self) {
        if (!self.ctx_->isOpen(doc) || !doc->url() || self.isAwaitingExternalAnswer(doc)) return;
        if (isAsLastLeft(*doc)) return;
        if (!doc->isDirty()) {
            self.reload(doc);
        } else {
            self.presentExternalChangeAlert(doc);
        }
    }));
}

void OutsideChanges::shownFileChanged(const std::shared_ptr<OpenDocument>& doc, ChangeKind kind) {
    if (!ctx_->isOpen(doc)) return;
    if (kind == ChangeKind::deleted) {
        if (!doc->diskStamp()) return;
        doc->forgetDiskStamp();
        presentDeletedAlert(doc);
    } else if (ctx_->diskChange(doc) == ChangeKind::modified) {
        presentExternalChangeAlert(doc);
    }
}

void OutsideChanges::loadDeclined(uint64_t declined, uint64_t shown) {
    // The page kept edits it had not reported yet over a new version of the
    // file: it still shows them under the earlier generation, their report
    // follows, and the user decides as for any dirty document.
    if (ctx_->binding.generation != declined) return;
    ctx_->binding.generation = shown;
    handoff_->forgetLoadTiming();
    auto doc = ctx_->binding.document.lock();
    if (doc && ctx_->isOpen(doc)) presentExternalChangeAlert(doc);
    recheckOutsideChangeAfterAnswer();
}

void OutsideChanges::reportTaken() {
    if (changeAfterAnswer_) recheckOutsideChangeAfterAnswer();
}

void OutsideChanges::recheckOutsideChangeAfterAnswer() {
    if (!changeAfterAnswer_ || ctx_->editor->hasOutstandingDeclinableLoad()) return;
    const std::string url = std::move(*changeAfterAnswer_);
    changeAfterAnswer_.reset();
    // After the report being handled: the file is compared with what the
    // document now holds.
    ctx_->deps.queue->post(weakly([url](OutsideChanges& self) { self.handleExternalChange(url, ChangeKind::modified); }));
}

void OutsideChanges::presentDeletedAlert(const std::shared_ptr<OpenDocument>& doc) {
    if (!ctx_->deps.dialogs || !doc) return;
    ctx_->deps.dialogs->alert(AlertRequest{"「" + doc->displayName() + "」已被移到废纸篓或删除",
                                           "编辑器内容仍保留，可另存为新文件。", {"好"}, AlertStyle::Warning},
                              [](int) {});
}

void OutsideChanges::presentExternalChangeAlert(const std::shared_ptr<OpenDocument>& doc) {
    if (!ctx_->deps.dialogs || !doc || isAwaitingExternalAnswer(doc)) return;
    alerts_.insert(doc.get());
    AlertRequest alert{"「" + doc->displayName() + "」已被其他程序修改", "重新加载将丢弃未保存的修改。",
                       {"重新加载", "比较…", "忽略"}, AlertStyle::Warning};
    std::weak_ptr<OpenDocument> weakDoc = doc;
    const OpenDocument* key = doc.get();
    ctx_->deps.dialogs->alert(alert, weakly([weakDoc, key](OutsideChanges& self, int button) {
        auto doc = weakDoc.lock();
        if (button == 1 && doc && self.ctx_->isOpen(doc) && self.onCompare) {
            self.onCompare(doc);
            return;
        }
        self.alerts_.erase(key);
        if (!doc || !self.ctx_->isOpen(doc)) return;
        if (button == 0) {
            self.reload(doc);
            return;
        }
        // "忽略": the user's text wins. The other program's version becomes the
        // one the next save replaces, and autosave goes on; its text is kept.
        if (doc->url()) {
            if (self.versions_ && self.versions_->isOn()) {
                try {
                    auto theirs = FileEngine::read(*doc->url());
                    self.versions_->keepText(*doc->url(), std::move(theirs.text), HistoryReason::beforeOutsideChange,
                                             theirs.encoding);
                } catch (const std::exception&) {
                    // Gone again or unreadable: nothing of theirs to keep.
                }
            }
            doc->acceptDiskVersion(FileEngine::stamp(*doc->url()));
        }
        if (self.onKeepOurs) self.onKeepOurs(doc);
    }));
}

void OutsideChanges::endMerge(const std::shared_ptr<OpenDocument>& doc, bool merged) {
    if (!doc) return;
    alerts_.erase(doc.get());
    if (!ctx_->isOpen(doc)) return;
    if (merged) {
        if (onKeepOurs) onKeepOurs(doc);
    } else if (ctx_->diskChange(doc) == ChangeKind::modified) {
        presentExternalChangeAlert(doc);
    }
}

bool OutsideChanges::reload(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited, const char* reason) {
    if (!doc || !doc->url()) return false;
    if (versions_) versions_->keep(doc, reason);
    try {
        doc->rereadFile();
    } catch (const std::exception& error) {
        Log::info("[watch] 重新读取失败 %@: %@", *doc->url(), std::string(error.what()));
        ctx_->presentError(error.what());
        return false;
    }
    if (ctx_->isActive(doc)) {
        handoff_->loadIntoEditor(doc, unlessEdited);
    } else if (ctx_->sidebar) {
        ctx_->sidebar->reloadOpenFilesAndOutline();
    }
    return true;
}

void OutsideChanges::afterDiscardQuestion(const std::shared_ptr<OpenDocument>& doc, const std::string& message,
                                          const std::string& confirmTitle,
                                          std::function<void(OutsideChanges&)> action) {
    handoff_->withFreshText(doc, std::nullopt, weakly([doc, message, confirmTitle, action](OutsideChanges& self) {
        if (!self.ctx_->isActive(doc)) return;
        if (!doc->isDirty()) {
            action(self);
            return;
        }
        if (!self.ctx_->deps.dialogs) return;
        self.ctx_->deps.dialogs->alert(AlertRequest{message, "", {confirmTitle, "取消"}, AlertStyle::Warning},
                                       self.weakly([action](OutsideChanges& self, int button) {
                                           if (button == 0) action(self);
                                       }));
    }));
}

void OutsideChanges::reloadFromDisk() {
    auto doc = ctx_->activeDocument();
    if (!doc || !doc->url()) return;
    afterDiscardQuestion(doc, "重新加载将丢弃未保存的修改", "重新加载", [doc](OutsideChanges& self) {
        if (self.ctx_->isOpen(doc)) self.reload(doc, false, HistoryReason::beforeReload);
    });
}

void OutsideChanges::reopenWithEncoding(const std::string& encodingName) {
    auto doc = ctx_->activeDocument();
    if (!doc || !doc->url() || !FileEngine::encoding(encodingName)) return;
    auto reopen = [doc, encodingName](OutsideChanges& self) {
        if (!self.ctx_->isOpen(doc) || !doc->url()) return;
        auto stamp = FileEngine::stamp(*doc->url());
        std::string bytes;
        try {
            // The same size limit as opening: an endless file cannot fill memory.
            bytes = FileEngine::readBytes(*doc->url());
        } catch (const std::exception& error) {
            self.ctx_->presentError(error.what());
            return;
        }
        std::string_view body = bytes;
        const std::string_view mark = byteOrderMark(encodingName);
        if (!mark.empty() && body.substr(0, mark.size()) == mark) body.remove_prefix(mark.size());
        auto text = FileEngine::decodeAs(body, encodingName);
        if (!text || text->find(replacementCharacter) != std::string::npos) {
            self.ctx_->presentError(FileError::io("该文件不是有效的 " + encodingName + " 编码").description());
            return;
        }
        trimByteOrderMarks(*text);
        Log::info("[openFile] 用编码重新打开 %@: %@", *doc->url(), encodingName);
        if (self.versions_) self.versions_->keep(doc, HistoryReason::beforeReload);
        doc->loadFromDisk(std::move(*text), encodingName, stamp);
        if (self.ctx_->isActive(doc)) self.handoff_->loadIntoEditor(doc);
    };
    afterDiscardQuestion(doc, "用新编码重新打开将丢弃未保存的修改", "重新打开", reopen);
}

std::vector<ActionOf<OutsideChanges>> OutsideChanges::actions() {
    return {
        {"reload-from-disk", "", [](OutsideChanges& w) { w.reloadFromDisk(); }, {}},
        {"reopen-with-encoding", "", {}, [](OutsideChanges& w, const std::string& name) { w.reopenWithEncoding(name); }},
    };
}

} // namespace kestro
