#pragma once

#include "editor/DocStats.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class DraftKeeper;
class OpenDocument;
class OutsideChanges;
class PageHandoff;
class VersionKeeper;
class Timer;
class WindowChrome;
class WindowContext;
struct DocumentWrite;
struct DocOutlineItem;

// The page's reports, and getting documents to their files: autosave (written
// off the main thread), Save, Save As, and the one synchronous write path the
// other workflows use.
class DocumentSaver : public Workflow<DocumentSaver> {
public:
    DocumentSaver(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                  std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts,
                  std::shared_ptr<OutsideChanges> outside, std::shared_ptr<VersionKeeper> versions = nullptr);
    ~DocumentSaver();

    // Save As chose the file of another open document: that one closes first
    // (asking if it has unsaved changes); done(false) when it stays.
    std::function<void(const std::shared_ptr<OpenDocument>& other, std::function<void(bool closed)> done)>
        onReplaceOpenDocument;

    // A report of the page: the text, counts and outline of what it shows.
    void handleContentChanged(const std::string& text, const DocStats& stats, const std::vector<DocOutlineItem>& outline,
                              bool sourceMode, uint64_t generation);
    // A report of the page's edits since its last report, applied to the shown
    // document's text in place; false when they do not fit it (the text stays).
    bool handleContentEdited(const ContentEdits& edits, const DocStats& stats,
                             const std::vector<DocOutlineItem>* outline, bool sourceMode, uint64_t generation);
    void scheduleAutoSave(const std::shared_ptr<OpenDocument>& doc, uint64_t generation);
    void cancelAutoSave();
    bool hasPendingAutoSave() const;
    void saveDocument();
    void saveDocumentAs();
    // The save panel; done(true) once the document was written under the chosen name.
    void runSaveAsPanel(const std::shared_ptr<OpenDocument>& doc, std::function<void(bool saved)> done = {});
    void applySaveAsURL(const std::shared_ptr<OpenDocument>& doc, const std::string& url,
                        std::function<void(bool saved)> done = {});
    // The one write path; false (after showing the error) when the file was not written.
    bool writeDocument(const std::shared_ptr<OpenDocument>& doc);
    // An autosave still writing is finished now (its document's state depends on it).
    void settleBackgroundWrite();
    // A file was renamed or trashed: an autosave that asked the page for its
    // text before does not write.
    void retireWaitingAutoSave() { ++fileOperationEpoch_; }

    static std::vector<ActionOf<DocumentSaver>> actions();

private:
    // The checks before writing a document's file; false when it must not be written now.
    bool mayWrite(const std::shared_ptr<OpenDocument>& doc);
    // Another program's version is on disk: the user is asked, nothing is written.
    void refuseOverOtherVersion(const std::shared_ptr<OpenDocument>& doc);
    void startBackgroundWrite(const std::shared_ptr<OpenDocument>& doc);
    // A write's result taken by the document and shown; false when it failed.
    bool finishWrite(const std::shared_ptr<OpenDocument>& doc, const DocumentWrite& write);
    void showWritten(const std::shared_ptr<OpenDocument>& doc);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<WindowChrome> chrome_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::shared_ptr<OutsideChanges> outside_;
    std::shared_ptr<VersionKeeper> versions_;
    // What follows every report taken: status, title, sidebar, autosave or draft.
    void reportTaken(const std::shared_ptr<OpenDocument>& doc, const DocStats& stats,
                     const std::vector<DocOutlineItem>* outline, bool sourceMode, uint64_t generation);
    std::shared_ptr<Timer> autoSaveTimer_;
    // Autosave asked the page for its text and waits for it.
    bool isSaving_ = false;
    // Moves with every rename or trash.
    uint64_t fileOperationEpoch_ = 0;
};

} // namespace kestro
