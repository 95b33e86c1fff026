#pragma once

#include "editor/EditorViewController.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DocumentOpener;
class DocumentSaver;
class DraftKeeper;
class OpenDocument;
class PageHandoff;
class SessionKeeper;
class Timer;
class WindowChrome;
class WindowContext;

// Closing: a document (asking about unsaved changes), the window and the
// application (asking once about all of them), and a signal's end, where
// nothing can be asked and every unsaved text goes to a draft.
class DocumentCloser : public Workflow<DocumentCloser> {
public:
    enum class SaveChoice { save, dontSave, cancel };

    // The page's answer, or its time-out, is awaited at most this long.
    static constexpr int64_t emergencyDeadlineMs = EditorViewController::textRequestTimeoutMs + 500;
    // The pause before asking the page again, until two answers agree.
    static constexpr int64_t emergencySettleMs = 250;

    DocumentCloser(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                   std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts,
                   std::shared_ptr<DocumentOpener> opener, std::shared_ptr<DocumentSaver> saver,
                   std::shared_ptr<SessionKeeper> session);
    ~DocumentCloser();

    void closeDocument(const std::shared_ptr<OpenDocument>& doc);
    void closeActiveDocument();
    // alreadyTrashed: the file went to the trash; unsaved text becomes a draft without asking.
    void finishClose(const std::shared_ptr<OpenDocument>& doc, bool alreadyTrashed,
                     std::function<void(bool closed)> done = {});
    void confirmSave(const std::shared_ptr<OpenDocument>& doc, std::function<void(SaveChoice)> done);
    // done(true) when closing may go on; the page's latest text is fetched first.
    void confirmCloseIfDirty(std::function<void(bool)> done);
    // The window's close button: asks, persists, ends the terminals, then closes the view.
    void windowShouldClose(std::function<void(bool)> done = {});
    // The application wants to quit (Ctrl+Q, the desktop's logout).
    void applicationShouldTerminate(std::function<void(bool)> done);
    bool closeConfirmResolved() const { return closeConfirmResolved_; }
    // No question can be answered (SIGTERM, SIGHUP): the page's latest text is
    // fetched (at most the text request's time-out), every unsaved text goes to
    // a draft, the session is written, then done runs.
    void persistForEmergency(std::function<void()> done = {});
    // The same at once, with the texts the documents hold, unless it ran
    // already: for a shutdown that cannot wait (a second signal).
    void persistForEmergencyNow();
    // Asks, then deletes the draft; a document mirroring it closes.
    void deleteDraft(const std::string& id);

    static std::vector<ActionOf<DocumentCloser>> actions();

private:
    void removeDocument(const std::shared_ptr<OpenDocument>& doc);
    void showDocumentAfterRemoval(bool wasActive);
    void saveAllForClose(const std::vector<std::shared_ptr<OpenDocument>>& docs, std::function<void(bool)> done);
    void persistEverythingAsDrafts();
    void askPageUntilSettled(const std::shared_ptr<OpenDocument>& doc, std::optional<std::string> previous);
    void finishEmergency();

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<WindowChrome> chrome_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::shared_ptr<DocumentOpener> opener_;
    std::shared_ptr<DocumentSaver> saver_;
    std::shared_ptr<SessionKeeper> session_;
    bool closeConfirmResolved_ = false;
    bool closingWindow_ = false;
    bool emergencyPersisted_ = false;
    std::shared_ptr<Timer> emergencyDeadline_;
    std::shared_ptr<Timer> emergencySettle_;
    // Those waiting for the signal's persistence to end (the quit).
    std::vector<std::function<void()>> emergencyWaiters_;
};

} // namespace kestro
