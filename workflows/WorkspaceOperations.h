#pragma once

#include "workflows/Workflow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class DocumentCloser;
class DocumentOpener;
class DocumentSaver;
class OutsideChanges;
class PageHandoff;
class SessionKeeper;
class VersionKeeper;
class WindowChrome;
class WindowContext;

// The workspace folder: open and close it, make, rename, trash and reveal its
// items; open documents follow their files.
class WorkspaceOperations : public Workflow<WorkspaceOperations> {
public:
    struct Parts {
        std::shared_ptr<WindowChrome> chrome;
        std::shared_ptr<PageHandoff> handoff;
        std::shared_ptr<OutsideChanges> outside;
        std::shared_ptr<DocumentOpener> opener;
        std::shared_ptr<DocumentSaver> saver;
        std::shared_ptr<SessionKeeper> session;
        std::shared_ptr<DocumentCloser> closer;
        std::shared_ptr<VersionKeeper> versions = nullptr;
    };

    WorkspaceOperations(std::shared_ptr<WindowContext> context, Parts parts);

    void openWorkspace(const std::string& url, bool persist);
    void openWorkspacePanel();
    void closeWorkspace();
    // The open-documents event (a drop, the command line, the file manager):
    // folders become the workspace, the rest are opened.
    void openPaths(const std::vector<std::string>& paths);
    void createFilePrompt(const std::string& folder);
    void createFolderPrompt(const std::string& folder);
    void renameItem(const std::string& url, const std::string& newName);
    // Asks, then moves the item to the trash; open documents follow.
    void deleteItem(const std::string& url);
    void revealItem(const std::string& url);
    // The active document's file in the file manager.
    void revealInFinder();

    static std::vector<ActionOf<WorkspaceOperations>> actions();

private:
    void trashConfirmed(const std::string& url);
    // The name prompt of a new file or folder; create makes it in folder.
    void promptForNewItem(const std::string& folder, const std::string& message, const std::string& placeholder,
                          std::function<void(WorkspaceOperations&, const std::string& folder,
                                             const std::string& name)> create);

    std::shared_ptr<WindowContext> ctx_;
    Parts parts_;
};

} // namespace kestro
