// Files changed or removed by other programs, "从磁盘重新加载" and "用编码重新打开".

#include "window/MainWindowController.h"

#include "model/FileEngine.h"
#include "model/FileError.h"
#include "model/FilePath.h"
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "sidebar/SidebarHost.h"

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

} // namespace

std::optional<ChangeKind> MainWindowController::diskChange(const std::shared_ptr<OpenDocument>& doc) const {
    if (!doc || !doc->url || !doc->diskStamp) return std::nullopt;
    // Our own write is under way: the file changes because of it.
    if (isBeingWritten(doc)) return std::nullopt;
    const auto now = FileEngine::stamp(*doc->url);
    if (!now) return ChangeKind::deleted;
    if (*now != *doc->diskStamp) return ChangeKind::modified;
    return std::nullopt;
}

void MainWindowController::readIntoDocument(OpenDocument& doc) {
    if (!doc.url) return;
    auto stamp = FileEngine::stamp(*doc.url);
    LoadedFile loaded = FileEngine::read(*doc.url);
    doc.content = loaded.text;
    doc.lastSavedContent = std::move(loaded.text);
    doc.encoding = std::move(loaded.encoding);
    doc.diskStamp = stamp;
}

bool MainWindowController::isAwaitingExternalAnswer(const std::shared_ptr<OpenDocument>& doc) const {
    return doc && externalAlerts_.count(doc.get()) > 0;
}

void MainWindowController::handleExternalChange(const std::string& url, ChangeKind kind) {
    auto doc = openFilesModel_.document(url);
    if (!doc) return;
    if (kind == ChangeKind::deleted) {
        doc->diskStamp.reset();
        presentDeletedAlert(doc);
        return;
    }
    if (isAwaitingExternalAnswer(doc)) return;  // the open question covers this change too
    if (doc->url && isActive(doc) && isShownInEditor(doc) && !editor_->hasPendingTextRequests()) {
        // Our own write reported anyway: the file is exactly as we left it.
        if (doc->diskStamp && FileEngine::stamp(*doc->url) == doc->diskStamp) return;
        if (doc->isDirty()) {
            presentExternalChangeAlert(doc);
            return;
        }
        // Unedited as far as the window knows. The page itself decides whether
        // a keystroke is still on its way: it takes the new version only if it
        // holds nothing unreported, and otherwise keeps its text and the user
        // is asked. No round trip for the page's text first, so a large file
        // follows the other program without a visible pause.
        if (editor_->hasOutstandingDeclinableLoad()) {
            // The page has not answered the last one: a second would meet its
            // refusal of the first and the report that follows it would be lost.
            outsideChangeAfterAnswer_ = *doc->url;
            return;
        }
        reload(doc, true);
        return;
    }
    // Decide on the page's latest text: a keystroke still on its way makes the
    // document dirty, and then it is asked about instead of replaced.
    withFreshText(doc, std::nullopt, weakly([doc](MainWindowController& self, const std::string&) {
        if (!self.isOpen(doc) || !doc->url || self.isAwaitingExternalAnswer(doc)) return;
        // Our own write reported anyway: the file is exactly as we left it.
        if (doc->diskStamp && FileEngine::stamp(*doc->url) == doc->diskStamp) return;
        if (!doc->isDirty()) {
            self.reload(doc);
        } else {
            self.presentExternalChangeAlert(doc);
        }
    }));
}

void MainWindowController::recheckOutsideChangeAfterAnswer() {
    if (!outsideChangeAfterAnswer_ || editor_->hasOutstandingDeclinableLoad()) return;
    const std::string url = std::move(*outsideChangeAfterAnswer_);
    outsideChangeAfterAnswer_.reset();
    // After the report being handled: the file is compared with what the
    // document now holds.
    deps_.queue->post(weakly([url](MainWindowController& self) { self.handleExternalChange(url, ChangeKind::modified); }));
}

void MainWindowController::presentDeletedAlert(const std::shared_ptr<OpenDocument>& doc) {
    if (!deps_.dialogs || !doc) return;
    deps_.dialogs->alert(AlertRequest{"「" + doc->displayName() + "」已被移到废纸篓或删除",
                                      "编辑器内容仍保留，可另存为新文件。", {"好"}, AlertStyle::Warning},
                         [](int) {});
}

void MainWindowController::presentExternalChangeAlert(const std::shared_ptr<OpenDocument>& doc) {
    if (!deps_.dialogs || !doc || isAwaitingExternalAnswer(doc)) return;
    externalAlerts_.insert(doc.get());
    AlertRequest alert{"「" + doc->displayName() + "」已被其他程序修改", "重新加载将丢弃未保存的修改。",
                       {"重新加载", "忽略"}, AlertStyle::Warning};
    std::weak_ptr<OpenDocument> weakDoc = doc;
    const OpenDocument* key = doc.get();
    deps_.dialogs->alert(alert, weakly([weakDoc, key](MainWindowController& self, int button) {
        self.externalAlerts_.erase(key);
        auto doc = weakDoc.lock();
        if (!doc || !self.isOpen(doc)) return;
        if (button == 0) {
            self.reload(doc);
            return;
        }
        // "忽略": the user's text wins. The other program's version becomes the
        // one the next save replaces, and autosave goes on.
        if (doc->url) doc->diskStamp = FileEngine::stamp(*doc->url);
        if (self.isActive(doc) && self.isShownInEditor(doc)) self.scheduleAutoSave(doc, self.editorBinding_.generation);
    }));
}

bool MainWindowController::reload(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited) {
    if (!doc || !doc->url) return false;
    try {
        readIntoDocument(*doc);
    } catch (const std::exception& error) {
        Log::info("[watch] 重新读取失败 %@: %@", *doc->url, error.what());
        presentError(error.what());
        return false;
    }
    if (isActive(doc)) {
        loadIntoEditor(doc, unlessEdited);
    } else if (sidebar_) {
        sidebar_->reloadOpenFilesAndOutline();
    }
    return true;
}

// Runs action on the active document's latest text; a dirty document asks
// first, and only the first button goes on.
void MainWindowController::afterDiscardQuestion(const std::shared_ptr<OpenDocument>& doc, const std::string& message,
                                                const std::string& confirmTitle,
                                                std::function<void(MainWindowController&)> action) {
    withFreshText(doc, std::nullopt, weakly([doc, message, confirmTitle, action](MainWindowController& self,
                                                                               const std::string&) {
        if (!self.isActive(doc)) return;
        if (!doc->isDirty()) {
            action(self);
            return;
        }
        if (!self.deps_.dialogs) return;
        self.deps_.dialogs->alert(AlertRequest{message, "", {confirmTitle, "取消"}, AlertStyle::Warning},
                                  self.weakly([action](MainWindowController& self, int button) {
                                      if (button == 0) action(self);
                                  }));
    }));
}

void MainWindowController::reloadFromDisk() {
    auto doc = openFilesModel_.activeDocument();
    if (!doc || !doc->url) return;
    afterDiscardQuestion(doc, "重新加载将丢弃未保存的修改", "重新加载", [doc](MainWindowController& self) {
        if (self.isOpen(doc)) self.reload(doc);
    });
}

void MainWindowController::reopenWithEncoding(const std::string& encodingName) {
    auto doc = openFilesModel_.activeDocument();
    if (!doc || !doc->url || !FileEngine::encoding(encodingName)) return;
    auto reopen = [doc, encodingName](MainWindowController& self) {
        if (!self.isOpen(doc) || !doc->url) return;
        auto stamp = FileEngine::stamp(*doc->url);
        std::string bytes;
        try {
            // The same size limit as opening: an endless file cannot fill memory.
            bytes = FileEngine::readBytes(*doc->url);
        } catch (const std::exception& error) {
            self.presentError(error.what());
            return;
        }
        std::string_view body = bytes;
        const std::string_view mark = byteOrderMark(encodingName);
        if (!mark.empty() && body.substr(0, mark.size()) == mark) body.remove_prefix(mark.size());
        auto text = FileEngine::decodeAs(body, encodingName);
        if (!text || text->find(replacementCharacter) != std::string::npos) {
            self.presentError(FileError::io("该文件不是有效的 " + encodingName + " 编码").description());
            return;
        }
        trimByteOrderMarks(*text);
        Log::info("[openFile] 用编码重新打开 %@: %@", *doc->url, encodingName);
        doc->encoding = encodingName;
        doc->content = *text;
        doc->lastSavedContent = std::move(*text);
        doc->diskStamp = stamp;
        if (self.isActive(doc)) self.loadIntoEditor(doc);
    };
    afterDiscardQuestion(doc, "用新编码重新打开将丢弃未保存的修改", "重新打开", reopen);
}

} // namespace kestro
