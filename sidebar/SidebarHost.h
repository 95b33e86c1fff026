#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class OpenDocument;
class OpenFilesModel;
class WorkspaceStore;

// One heading of the active document, as the editor page reported it.
struct SidebarOutlineItem {
    int64_t level = 0;
    std::string text;
    int64_t pos = 0;

    bool operator==(const SidebarOutlineItem&) const = default;
};

// What the main window asks of the sidebar, and what the sidebar tells it.
// The sidebar only shows state owned elsewhere and turns the user's clicks into
// these callbacks; it never changes documents or files itself.
class SidebarHost {
public:
    virtual ~SidebarHost() = default;

    // The models shown in the first and third sections. Both outlive the sidebar.
    virtual void setModels(OpenFilesModel* openFiles, WorkspaceStore* workspace) = 0;
    // The active document's headings; shown on the next reload.
    virtual void setOutlineItems(std::vector<SidebarOutlineItem> items) = 0;
    virtual void setShowOutlineSection(bool show) = 0;

    // Full reload keeping collapsed sections and expanded folders.
    virtual void reloadDataPreservingState() = 0;
    // Incremental update of the open-files and outline sections.
    virtual void reloadOpenFilesAndOutline() = 0;
    // Selects the document's row without reporting it as the user's choice.
    virtual void select(const std::shared_ptr<OpenDocument>& document) = 0;
    virtual void expandWorkspaceRoot() = 0;

    std::function<void(const std::shared_ptr<OpenDocument>&)> onActivateDocument;
    std::function<void(const std::string& url)> onOpenURL;
    std::function<void(const std::shared_ptr<OpenDocument>&)> onCloseDocument;
    std::function<void(const std::string& folder)> onCreateFile;
    std::function<void(const std::string& folder)> onCreateFolder;
    std::function<void(const std::string& url, const std::string& newName)> onRename;
    std::function<void(const std::string& url)> onDelete;
    std::function<void(const std::string& url)> onReveal;
    std::function<void(int64_t pos)> onOutlineClick;
    std::function<void()> onSwitchWorkspace;
    std::function<void()> onCloseWorkspace;
};

} // namespace kestro
