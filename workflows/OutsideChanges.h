#pragma once

#include "model/FileWatcher.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class OpenDocument;
class PageHandoff;
class VersionKeeper;
class WindowContext;

// Files changed or removed by other programs: following a clean document,
// asking about an edited one, telling about a deleted one; "从磁盘重新加载"
// and "用编码重新打开".
class OutsideChanges : public Workflow<OutsideChanges> {
public:
    OutsideChanges(std::shared_ptr<WindowContext> context, std::shared_ptr<PageHandoff> handoff,
                   std::shared_ptr<VersionKeeper> versions = nullptr);

    // "忽略": the user's text stays over the other program's version, which the
    // next save replaces; autosave goes on.
    std::function<void(const std::shared_ptr<OpenDocument>&)> onKeepOurs;
    // "比较…": the merge of both versions opens; the question stays open
    // (nothing writes the file) until endMerge.
    std::function<void(const std::shared_ptr<OpenDocument>&)> onCompare;
    // The merge of doc ended: merged, autosave goes on; otherwise the question
    // is asked again while the file still holds the other version.
    void endMerge(const std::shared_ptr<OpenDocument>& doc, bool merged);

    // The file watcher's report for url.
    void handleExternalChange(const std::string& url, ChangeKind kind);
    // The file of a document that went to the page differed from its stamp.
    void shownFileChanged(const std::shared_ptr<OpenDocument>& doc, ChangeKind kind);
    // The page kept edits it had not reported yet over a new version of the file.
    void loadDeclined(uint64_t declined, uint64_t shown);
    // A report was taken: an outside change that waited for the page's answer is looked at.
    void reportTaken();

    // Asks whether a dirty document follows the other program's version.
    void presentExternalChangeAlert(const std::shared_ptr<OpenDocument>& doc);
    void presentDeletedAlert(const std::shared_ptr<OpenDocument>& doc);
    // An outside-change question for doc is on screen: nothing writes its file meanwhile.
    bool isAwaitingExternalAnswer(const std::shared_ptr<OpenDocument>& doc) const;
    // Re-reads the document's file; false (after showing why) when it could not.
    // The text before is kept as a version, for the reason given.
    bool reload(const std::shared_ptr<OpenDocument>& doc, bool unlessEdited = false,
                const char* reason = "外部修改前");
    // "从磁盘重新加载" for the active document.
    void reloadFromDisk();
    // "用编码重新打开" with an encoding name of the menu ("gb18030", "latin1", ...).
    void reopenWithEncoding(const std::string& encodingName);

    static std::vector<ActionOf<OutsideChanges>> actions();

private:
    void recheckOutsideChangeAfterAnswer();
    // Runs action on the active document's latest text; a dirty document asks
    // first, and only the first button goes on.
    void afterDiscardQuestion(const std::shared_ptr<OpenDocument>& doc, const std::string& message,
                              const std::string& confirmTitle, std::function<void(OutsideChanges&)> action);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<VersionKeeper> versions_;
    // Documents whose outside-change question is open.
    std::set<const OpenDocument*> alerts_;
    // An outside change of the shown file that came while the page had not
    // answered a declinable load yet: looked at again once it has.
    std::optional<std::string> changeAfterAnswer_;
};

} // namespace kestro
