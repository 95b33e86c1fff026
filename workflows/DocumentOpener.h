#pragma once

#include "workflows/Workflow.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class DraftKeeper;
class OpenDocument;
class PageHandoff;
class WindowChrome;
class WindowContext;

// A file that could not be opened, collected per batch.
struct OpenFailure {
    std::string name;
    std::string reason;
    bool operator==(const OpenFailure&) const = default;
};

// Opening files, drafts and new documents, and switching between open ones.
// Each waits for the page's latest text of the document it leaves.
class DocumentOpener : public Workflow<DocumentOpener> {
public:
    DocumentOpener(std::shared_ptr<WindowContext> context, std::shared_ptr<WindowChrome> chrome,
                   std::shared_ptr<PageHandoff> handoff, std::shared_ptr<DraftKeeper> drafts);

    // The file at url read for opening; throws, with the reason to show, for
    // a file that cannot be read and for a folder.
    static std::shared_ptr<OpenDocument> readForOpening(const std::string& url);

    void openFiles(const std::vector<std::string>& urls);
    void openFile(const std::string& url);
    // show: an activated document also goes to the page.
    void installLoadedDocument(const std::shared_ptr<OpenDocument>& doc, bool activate, bool show = true);
    void switchTo(const std::shared_ptr<OpenDocument>& doc);
    // A switch still waiting for the page's text gives up (another transition began).
    void forgetPendingSwitch() { pendingSwitchTarget_.reset(); }
    void ensureBlankDocument();
    void newDocument();
    void openDraft(const std::string& id);
    void presentOpenFailures(const std::vector<OpenFailure>& failures);
    // The open panel.
    void openDocument();
    void openRecent(const std::string& url);
    void clearRecentDocuments();
    void openRelativeLink(const std::string& href);
    // The folder becomes the workspace shown in the sidebar.
    void showWorkspace(const std::string& url);
    // A document that was opened, switched to or created takes the keyboard:
    // the editor page gets the focus, with its caret in the text.
    void takeKeyboard();

    static std::vector<ActionOf<DocumentOpener>> actions();

private:
    // A blank page nobody touched, shown for want of anything else.
    bool isUntouchedBlank(const std::shared_ptr<OpenDocument>& doc) const;
    // Adds doc as the active document and shows it, after the page's text of
    // the active one, unless another transition began meanwhile.
    void addAndShow(std::shared_ptr<OpenDocument> doc);

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<WindowChrome> chrome_;
    std::shared_ptr<PageHandoff> handoff_;
    std::shared_ptr<DraftKeeper> drafts_;
    std::weak_ptr<OpenDocument> pendingSwitchTarget_;
};

} // namespace kestro
