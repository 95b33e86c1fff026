#pragma once

#include "sidebar/SidebarHost.h"
#include "sidebar/SidebarItem.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

class SidebarView;

// How a row looks, worked out without any toolkit.
struct SidebarRowContent {
    enum class Style { header, document, outline, folder, file };
    Style style = Style::header;
    std::string title;       // always valid UTF-8; undecodable bytes become U+FFFD
    bool dirty = false;      // the unsaved-changes dot of a document row
    int64_t level = 0;       // heading level of an outline row
    std::string iconName;    // icon-theme name of a workspace row
};

// One entry of a context menu. An empty action is a disabled item; a
// separator has neither title nor action.
struct SidebarMenuItem {
    std::string title;
    std::string action;
    bool separator = false;

    bool enabled() const { return !separator && !action.empty(); }
    bool operator==(const SidebarMenuItem&) const = default;
};

// Action identifiers of the context menus.
namespace SidebarAction {
inline constexpr const char* close = "close";
inline constexpr const char* reveal = "reveal";
inline constexpr const char* switchWorkspace = "switch-workspace";
inline constexpr const char* closeWorkspace = "close-workspace";
inline constexpr const char* newFile = "new-file";
inline constexpr const char* newFolder = "new-folder";
inline constexpr const char* rename = "rename";
inline constexpr const char* remove = "delete";
} // namespace SidebarAction

// The sidebar's logic: three sections (open files, the active document's
// outline, the workspace tree), the view state worth keeping across reloads
// (collapsed sections, expanded folders, the selection), context menus, and
// in-place rename. It drives a SidebarView and never touches a toolkit, so it
// runs in tests without a display.
class SidebarController : public SidebarHost, public std::enable_shared_from_this<SidebarController> {
public:
    static inline const std::string openFilesTitle = "打开的文件";
    static inline const std::string outlineTitle = "文档大纲";
    static inline const std::string workspaceTitle = "工作区";

    static std::shared_ptr<SidebarController> create();

    // SidebarHost
    void setModels(OpenFilesModel* openFiles, WorkspaceStore* workspace) override;
    void setOutlineItems(std::vector<SidebarOutlineItem> items) override;
    void setShowOutlineSection(bool show) override;
    void reloadDataPreservingState() override;
    void reloadOpenFilesAndOutline() override;
    void select(const std::shared_ptr<OpenDocument>& document) override;
    void expandWorkspaceRoot() override;

    // The view this controller drives; null detaches it. The view calls back
    // through the "from the view" functions below.
    void setView(SidebarView* view);
    SidebarView* view() const { return view_; }

    // Data source.
    std::vector<SidebarItem> children(const SidebarItem& parent) const;
    std::vector<SidebarItem> topLevelItems() const;
    bool isExpandable(const SidebarItem& item) const;
    bool isSelectable(const SidebarItem& item) const { return !item.isSection(); }
    SidebarRowContent content(const SidebarItem& item) const;

    // From the view: the user's actions.
    void rowExpansionChanged(const SidebarItem& item, bool expanded);
    // The selected row changed (none when nothing is selected).
    void selectionChanged(const std::optional<SidebarItem>& item);
    // Enter or a double click on a row.
    void rowActivated(const SidebarItem& item);
    void closeButtonPressed(const SidebarItem& item);
    // The Delete key on a row.
    void deletePressed(const SidebarItem& item);
    std::vector<SidebarMenuItem> contextMenu(const std::optional<SidebarItem>& item) const;
    void performMenuAction(const std::string& action, const std::optional<SidebarItem>& item);

    // In-place rename of a workspace row. The item is taken when editing
    // starts, so a rescan while the user types never redirects the rename.
    bool beginRename(const SidebarItem& item);
    void updateRenameText(const std::string& text);
    void commitRename();
    void cancelRename();
    bool isRenaming() const { return rename_.has_value(); }
    // The location being renamed and the text typed so far.
    std::optional<std::string> renamingURL() const;
    std::string renameText() const;
    // Whether a row shows the rename field.
    bool isRenaming(const SidebarItem& item) const;

    // State kept across reloads.
    const std::set<std::string>& expandedPaths() const { return expandedPaths_; }
    bool isSectionCollapsed(SidebarItemKind section) const { return collapsedSections_.count(section) > 0; }
    const std::vector<SidebarOutlineItem>& outlineItems() const { return outlineItems_; }
    bool showOutlineSection() const { return showOutlineSection_; }
    bool hasFullReloaded() const { return hasFullReloaded_; }

    // Leading and trailing spaces and tabs removed.
    static std::string trimmedName(const std::string& text);
    // Undecodable bytes replaced by U+FFFD, for labels.
    static std::string displayText(const std::string& bytes);

private:
    SidebarController() = default;

    struct RenameSession {
        std::string url;
        std::string originalName;
        std::string text;
    };

    size_t expectedOpenCount() const;
    size_t expectedOutlineCount() const;
    void syncFlatSection(SidebarItemKind section, size_t expected, size_t& counter);
    void restoreExpansions(size_t from, size_t end);
    size_t subtreeEnd(size_t row) const;
    std::optional<size_t> rowOf(const SidebarItem& item) const;
    std::optional<size_t> rowOfPath(const std::string& path) const;
    void applySelection(std::optional<size_t> row);
    void restoreSelection(const std::optional<SidebarItem>& wanted);
    void fireSelection(const SidebarItem& item);
    bool documentsMatchRows() const;

    OpenFilesModel* openFilesModel_ = nullptr;
    WorkspaceStore* workspaceStore_ = nullptr;
    std::vector<SidebarOutlineItem> outlineItems_;
    bool showOutlineSection_ = false;

    SidebarView* view_ = nullptr;
    std::set<std::string> expandedPaths_;
    std::set<SidebarItemKind> collapsedSections_;
    size_t syncedOpenCount_ = 0;
    size_t syncedOutlineCount_ = 0;
    // The documents the open-files rows stand for, by identity.
    std::vector<std::weak_ptr<OpenDocument>> syncedDocuments_;
    bool hasFullReloaded_ = false;

    std::optional<SidebarItem> selected_;
    // Nonzero while the controller itself changes rows or the selection: the
    // view's reports of those changes are not the user's choice.
    int updating_ = 0;
    std::optional<RenameSession> rename_;
};

} // namespace kestro
