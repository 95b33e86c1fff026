/*
 * Turns the open documents, the outline and the workspace tree into sidebar rows, and turns what
 * the user does with those rows into callbacks. Rows move whenever something expands, so expansion
 * is remembered by path or section kind and selection by item, and row numbers are looked up
 * afresh. A reload rebuilds the view's rows, reopens what was open and then puts the selection
 * back. While updating_ is above zero, the view's reports are recorded but do not fire the
 * activation callbacks. New models or outline items do not touch the view until a reload is
 * called.
 */
#include "sidebar/SidebarController.h"

#include "model/FilePath.h"
#include "model/OpenFilesModel.h"
#include "model/Utf8.h"
#include "model/WorkspaceStore.h"
#include "sidebar/SidebarView.h"

#include <algorithm>

namespace kestro {

namespace {

// Keeps the controller's "this is not the user" mark up for a scope.
class Updating {
public:
    // A depth rather than a flag, because scopes nest: a full reload holds one while
    // restoreExpansions and applySelection open their own. The count goes 1, 2, 1, so the end of
    // the inner scope does not unmute the outer one.
    explicit Updating(int& depth) : depth_(depth) { ++depth_; }
    ~Updating() { --depth_; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;

private:
    int& depth_;
};

bool sameDocument(const std::weak_ptr<OpenDocument>& a, const std::shared_ptr<OpenDocument>& b) {
    // Compares ownership, not addresses. The weak reference keeps the control block allocated, so
    // a new document that reuses a freed one's memory still counts as different. An expired entry
    // matches nothing.
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

SidebarMenuItem item(std::string title, std::string action) { return {std::move(title), std::move(action), false}; }
SidebarMenuItem separator() { return {"", "", true}; }

} // namespace

std::shared_ptr<SidebarController> SidebarController::create() {
    return std::shared_ptr<SidebarController>(new SidebarController());
}

// Both pointers are borrowed and may be null, which reads as no documents or no workspace. They
// must stay valid for as long as they are set here.
void SidebarController::setModels(OpenFilesModel* openFiles, WorkspaceStore* workspace) {
    openFilesModel_ = openFiles;
    workspaceStore_ = workspace;
}

void SidebarController::setOutlineItems(std::vector<SidebarOutlineItem> items) { outlineItems_ = std::move(items); }

void SidebarController::setShowOutlineSection(bool show) { showOutlineSection_ = show; }

void SidebarController::setView(SidebarView* view) { view_ = view; }

// MARK: Data source

std::vector<SidebarItem> SidebarController::topLevelItems() const {
    // The three headers are returned even when they have no children; isExpandable is what tells
    // an empty section apart.
    return {SidebarItem::section(SidebarItemKind::openFilesSection), SidebarItem::section(SidebarItemKind::outlineSection),
            SidebarItem::section(SidebarItemKind::workspaceSection)};
}

std::vector<SidebarItem> SidebarController::children(const SidebarItem& parent) const {
    std::vector<SidebarItem> out;
    switch (parent.kind) {
    case SidebarItemKind::openFilesSection:
        if (openFilesModel_) {
            out.reserve(openFilesModel_->documents.size());
            for (const auto& doc : openFilesModel_->documents)
                out.push_back({SidebarItemKind::document, doc, nullptr, 0});
        }
        break;
    case SidebarItemKind::outlineSection:
        if (showOutlineSection_) {
            out.reserve(outlineItems_.size());
            // An outline row carries just its position in outlineItems_, so after the items are
            // replaced the same row stands for whatever heading now has that index.
            for (size_t i = 0; i < outlineItems_.size(); ++i) out.push_back({SidebarItemKind::outlineEntry, nullptr, nullptr, i});
        }
        break;
    case SidebarItemKind::workspaceSection:
        if (workspaceStore_ && workspaceStore_->root()) out.push_back({SidebarItemKind::node, nullptr, workspaceStore_->root(), 0});
        break;
    case SidebarItemKind::node:
        if (parent.node) {
            out.reserve(parent.node->children.size());
            for (const auto& child : parent.node->children) out.push_back({SidebarItemKind::node, nullptr, child, 0});
        }
        break;
    case SidebarItemKind::document:
    case SidebarItemKind::outlineEntry:
        break;
    }
    return out;
}

bool SidebarController::isExpandable(const SidebarItem& item) const {
    switch (item.kind) {
    case SidebarItemKind::openFilesSection: return expectedOpenCount() > 0;
    case SidebarItemKind::outlineSection: return expectedOutlineCount() > 0;
    case SidebarItemKind::workspaceSection: return workspaceStore_ && workspaceStore_->root();
    // An empty folder is not expandable, so activating it does nothing and restoreExpansions
    // passes over it even if its path is remembered.
    case SidebarItemKind::node: return item.node && item.node->isDirectory && !item.node->children.empty();
    case SidebarItemKind::document:
    case SidebarItemKind::outlineEntry: return false;
    }
    return false;
}

SidebarRowContent SidebarController::content(const SidebarItem& item) const {
    SidebarRowContent c;
    switch (item.kind) {
    case SidebarItemKind::openFilesSection: c.title = openFilesTitle; break;
    case SidebarItemKind::outlineSection: c.title = outlineTitle; break;
    case SidebarItemKind::workspaceSection: c.title = workspaceTitle; break;
    case SidebarItemKind::document:
        c.style = SidebarRowContent::Style::document;
        if (item.document) {
            c.title = displayText(item.document->displayName());
            c.dirty = item.document->isDirty();
        }
        break;
    case SidebarItemKind::outlineEntry:
        c.style = SidebarRowContent::Style::outline;
        // The outline may have shrunk since the rows were built; the next
        // incremental reload drops the extra rows.
        if (item.outlineIndex < outlineItems_.size()) {
            c.title = displayText(outlineItems_[item.outlineIndex].text);
            c.level = outlineItems_[item.outlineIndex].level;
        }
        break;
    case SidebarItemKind::node:
        if (item.node) {
            c.style = item.node->isDirectory ? SidebarRowContent::Style::folder : SidebarRowContent::Style::file;
            c.title = displayText(FilePath::lastComponent(item.node->url));
            c.iconName = item.node->isDirectory ? "folder-symbolic" : "text-x-generic-symbolic";
        }
        break;
    }
    return c;
}

size_t SidebarController::expectedOpenCount() const { return openFilesModel_ ? openFilesModel_->documents.size() : 0; }

// Has to agree with what children() returns for the section. Hiding an outline of 5 headings makes
// this 0, which differs from the synced 5 and so makes the next incremental reload reset the
// section.
size_t SidebarController::expectedOutlineCount() const { return showOutlineSection_ ? outlineItems_.size() : 0; }

// MARK: Reloading

void SidebarController::reloadDataPreservingState() {
    // With no view there are no rows to rebuild, so this just records the state of the models as
    // the baseline for later comparisons.
    if (!view_) {
        syncedOpenCount_ = expectedOpenCount();
        syncedOutlineCount_ = expectedOutlineCount();
        syncedDocuments_.clear();
        if (openFilesModel_)
            for (const auto& doc : openFilesModel_->documents) syncedDocuments_.push_back(doc);
        hasFullReloaded_ = true;
        return;
    }
    Updating updating(updating_);
    // Copied before the view is touched, because selectionChanged overwrites selected_ even during
    // an update.
    const auto wantedSelection = selected_;

    // expandedPaths_ already holds every folder the user opened and not
    // closed again: the view reports each change. Folders inside a collapsed
    // parent or section keep their place, so they come back open with it.
    view_->beginReload();
    // The row count is read again on each pass because opening a section adds rows below it. With
    // 2 open documents, expanding row 0 moves the outline header from row 1 to row 3, and the loop
    // still reaches it.
    for (size_t i = 0; i < view_->rowCount(); ++i) {
        const SidebarItem item = view_->itemAt(i);
        if (item.isSection() && !isSectionCollapsed(item.kind) && isExpandable(item)) view_->setExpanded(i, true);
    }
    restoreExpansions(0, view_->rowCount());

    // The synced values describe what the rows now show. reloadOpenFilesAndOutline compares
    // against them, so a change to the rows without a matching update here would cause a needless
    // reset or a missed one.
    syncedOpenCount_ = expectedOpenCount();
    syncedOutlineCount_ = expectedOutlineCount();
    syncedDocuments_.clear();
    if (openFilesModel_)
        for (const auto& doc : openFilesModel_->documents) syncedDocuments_.push_back(doc);
    hasFullReloaded_ = true;
    view_->endReload();

    // A rename survives a rescan only while its item is still on screen.
    if (rename_ && !rowOfPath(rename_->url)) rename_.reset();
    // The old row number means nothing after the rebuild, so the item is searched for again. If it
    // is gone, the selection is cleared.
    restoreSelection(wantedSelection);
    view_->renameStateChanged();
}

// Reopens remembered folders in the rows from `from` up to, but not including, `end`. It works
// downwards, so a reopened folder's own children are visited next and nested folders open in the
// same pass.
void SidebarController::restoreExpansions(size_t from, size_t end) {
    Updating updating(updating_);
    for (size_t i = from; i < end && i < view_->rowCount(); ++i) {
        const SidebarItem item = view_->itemAt(i);
        if (item.kind != SidebarItemKind::node || !isExpandable(item) || !expandedPaths_.count(item.node->url)) continue;
        if (view_->isExpanded(i)) continue;
        const size_t before = view_->rowCount();
        view_->setExpanded(i, true);
        // Widens the range by the rows just added. With from 4 and end 6, opening row 4 to show 3
        // children makes end 9, so the row that moved from 5 to 8 is still visited.
        end += view_->rowCount() - before;
    }
}

bool SidebarController::documentsMatchRows() const {
    // The conditional yields a temporary vector, copied from the model or empty, and binding it to
    // a const reference keeps it alive until the function returns.
    const auto& docs = openFilesModel_ ? openFilesModel_->documents : std::vector<std::shared_ptr<OpenDocument>>{};
    if (docs.size() != syncedDocuments_.size()) return false;
    // Compared position by position, so a mere change of order also counts as a mismatch.
    for (size_t i = 0; i < docs.size(); ++i)
        if (!sameDocument(syncedDocuments_[i], docs[i])) return false;
    return true;
}

// Updates the two flat sections and leaves the workspace tree's rows alone. It falls back to a
// full reload until one has happened, since there is no baseline to compare with before that.
void SidebarController::reloadOpenFilesAndOutline() {
    if (!hasFullReloaded_ || !view_) {
        reloadDataPreservingState();
        return;
    }
    Updating updating(updating_);
    const auto wantedSelection = selected_;

    // Open files follow the documents' identities, not just their number: an
    // eviction plus an open keeps the count but changes the rows.
    const size_t openCount = expectedOpenCount();
    if (!documentsMatchRows()) {
        view_->resetSection(SidebarItemKind::openFilesSection);
        // Bringing the count up to date here stops syncFlatSection from resetting the same section
        // a second time. The call below is still needed to reopen it.
        syncedOpenCount_ = openCount;
        syncedDocuments_.clear();
        for (const auto& doc : openFilesModel_ ? openFilesModel_->documents : std::vector<std::shared_ptr<OpenDocument>>{})
            syncedDocuments_.push_back(doc);
    }
    syncFlatSection(SidebarItemKind::openFilesSection, openCount, syncedOpenCount_);
    syncFlatSection(SidebarItemKind::outlineSection, expectedOutlineCount(), syncedOutlineCount_);
    // An outline that changed its headings but not their number was not reset above, so this step
    // is what remains to bring its rows up to date.
    view_->refreshContent();

    // A lost outline selection is not put back, because its index may now belong to another
    // heading. For the others, this acts only if the resets disturbed the selection.
    if (wantedSelection && wantedSelection->kind != SidebarItemKind::outlineEntry && selected_ != wantedSelection)
        restoreSelection(wantedSelection);
}

// Resets the section when its count changed, then opens it unless the user collapsed it. Going
// from 0 to 4 headings, the counter becomes 4 and the header, which had nothing to expand before,
// is opened.
void SidebarController::syncFlatSection(SidebarItemKind section, size_t expected, size_t& counter) {
    // Looked up before the reset and used after it, which relies on a reset changing rows below
    // the header but none above it.
    const auto sectionRow = rowOf(SidebarItem::section(section));
    if (expected != counter) {
        view_->resetSection(section);
        counter = expected;
    }
    if (sectionRow && expected > 0 && !isSectionCollapsed(section) && !view_->isExpanded(*sectionRow))
        view_->setExpanded(*sectionRow, true);
}

// MARK: Selection

std::optional<size_t> SidebarController::rowOf(const SidebarItem& item) const {
    if (!view_) return std::nullopt;
    for (size_t i = 0, n = view_->rowCount(); i < n; ++i)
        if (view_->itemAt(i) == item) return i;
    return std::nullopt;
}

std::optional<size_t> SidebarController::rowOfPath(const std::string& path) const {
    if (!view_) return std::nullopt;
    for (size_t i = 0, n = view_->rowCount(); i < n; ++i) {
        const SidebarItem item = view_->itemAt(i);
        if (item.kind == SidebarItemKind::node && item.node && item.node->url == path) return i;
    }
    return std::nullopt;
}

void SidebarController::applySelection(std::optional<size_t> row) {
    Updating updating(updating_);
    view_->selectRow(row);
    // Set after selectRow so that this value stands, whatever the view reported through
    // selectionChanged during the call.
    selected_ = row ? std::optional<SidebarItem>(view_->itemAt(*row)) : std::nullopt;
}

void SidebarController::restoreSelection(const std::optional<SidebarItem>& wanted) {
    if (!view_) return;
    std::optional<size_t> row;
    if (wanted) {
        // Nodes are new objects after a rescan: find the same path again.
        row = wanted->kind == SidebarItemKind::node && wanted->node ? rowOfPath(wanted->node->url) : rowOf(*wanted);
    }
    applySelection(row);
}

// Marks a document's row without firing onActivateDocument, so code that has already activated the
// document can call it without a loop. If the document is not in the model or has no row, the
// current selection stays.
void SidebarController::select(const std::shared_ptr<OpenDocument>& document) {
    if (!openFilesModel_ || !document || !view_) return;
    const auto& docs = openFilesModel_->documents;
    if (std::find(docs.begin(), docs.end(), document) == docs.end()) return;
    const auto row = rowOf({SidebarItemKind::document, document, nullptr, 0});
    if (!row) return;
    applySelection(row);
}

// The item is recorded even during an update, but callbacks run only when updating_ is zero and a
// row is selected.
void SidebarController::selectionChanged(const std::optional<SidebarItem>& item) {
    selected_ = item;
    if (updating_ > 0 || !item) return;
    fireSelection(*item);
}

void SidebarController::fireSelection(const SidebarItem& item) {
    switch (item.kind) {
    case SidebarItemKind::document:
        if (item.document && onActivateDocument) onActivateDocument(item.document);
        break;
    case SidebarItemKind::outlineEntry:
        if (item.outlineIndex < outlineItems_.size() && onOutlineClick) onOutlineClick(outlineItems_[item.outlineIndex].pos);
        break;
    case SidebarItemKind::node:
        // Selecting a folder opens nothing; folders respond to activation, which toggles them in
        // rowActivated.
        if (item.node && !item.node->isDirectory && onOpenURL) onOpenURL(item.node->url);
        break;
    default: break;
    }
}

void SidebarController::rowActivated(const SidebarItem& item) {
    if (item.isSection() || (item.kind == SidebarItemKind::node && item.node && item.node->isDirectory)) {
        if (!view_ || !isExpandable(item)) return;
        const auto row = rowOf(item);
        if (!row) return;
        const bool expand = !view_->isExpanded(*row);
        view_->setExpanded(*row, expand);
        // Called directly so the new state is recorded even if the view does not report it. A
        // second report does no harm: the sets ignore repeats and restoreExpansions skips folders
        // that are already open.
        rowExpansionChanged(item, expand);
        return;
    }
    fireSelection(item);
}

// MARK: Expansion

void SidebarController::expandWorkspaceRoot() {
    if (!workspaceStore_ || !workspaceStore_->root()) return;
    const auto root = workspaceStore_->root();
    // Remembered before looking for a view or a row, so a root that is not on screen yet opens at
    // a later reload.
    expandedPaths_.insert(root->url);
    if (!view_) return;
    const auto row = rowOfPath(root->url);
    if (!row || view_->isExpanded(*row)) return;
    view_->setExpanded(*row, true);
    restoreExpansions(*row + 1, subtreeEnd(*row));
}

// Finds the row just past the last descendant, relying on children following their parent at a
// greater depth. For depths 1, 2, 3, 2, 1 starting at row 0, the result is 4. Needs a view and a
// valid row.
size_t SidebarController::subtreeEnd(size_t row) const {
    const size_t depth = view_->depthAt(row);
    size_t end = row + 1;
    for (const size_t n = view_->rowCount(); end < n && view_->depthAt(end) > depth; ++end) {}
    return end;
}

// The two sets record opposite things: sections are open unless listed as collapsed, folders are
// closed unless listed as expanded. Collapsing a folder removes its own path but not those of
// folders inside it, which is what lets them reopen with it.
void SidebarController::rowExpansionChanged(const SidebarItem& item, bool expanded) {
    if (item.isSection()) {
        if (expanded)
            collapsedSections_.erase(item.kind);
        else
            collapsedSections_.insert(item.kind);
    } else if (item.kind == SidebarItemKind::node && item.node) {
        if (expanded)
            expandedPaths_.insert(item.node->url);
        else
            expandedPaths_.erase(item.node->url);
    } else {
        return;
    }
    // The list forgets what was open inside a collapsed row; bring back the
    // folders the user left open in there.
    if (expanded && updating_ == 0 && view_) {
        if (const auto row = rowOf(item)) restoreExpansions(*row + 1, subtreeEnd(*row));
    }
}

// MARK: Context menus and actions

std::vector<SidebarMenuItem> SidebarController::contextMenu(const std::optional<SidebarItem>& row) const {
    const bool workspaceOpen = workspaceStore_ && workspaceStore_->root();
    if (!row) {
        if (workspaceOpen) return {item("切换工作区…", SidebarAction::switchWorkspace), item("移除工作区", SidebarAction::closeWorkspace)};
        return {item("工作区未打开", "")};
    }
    switch (row->kind) {
    case SidebarItemKind::document:
        return {item("关闭", SidebarAction::close),
                item("在文件管理器中显示", row->document && row->document->url() ? SidebarAction::reveal : "")};
    case SidebarItemKind::workspaceSection:
        if (workspaceOpen) return {item("切换工作区…", SidebarAction::switchWorkspace), item("移除工作区", SidebarAction::closeWorkspace)};
        return {item("打开工作区…", SidebarAction::switchWorkspace)};
    case SidebarItemKind::node: {
        if (!row->node) return {};
        // The root is offered closing the workspace where other folders are offered deletion.
        // performMenuAction checks against this menu, so the choice also decides what a key press
        // can do.
        const bool isRoot = workspaceOpen && row->node == workspaceStore_->root();
        if (row->node->isDirectory) {
            return {item("新建文件", SidebarAction::newFile),
                    item("新建文件夹", SidebarAction::newFolder),
                    separator(),
                    item("重命名", SidebarAction::rename),
                    isRoot ? item("移除工作区", SidebarAction::closeWorkspace) : item("删除", SidebarAction::remove),
                    separator(),
                    item("在文件管理器中显示", SidebarAction::reveal)};
        }
        return {item("重命名", SidebarAction::rename), item("删除", SidebarAction::remove), separator(),
                item("在文件管理器中显示", SidebarAction::reveal)};
    }
    default:
        // Other headers and outline rows have nothing to offer: no menu.
        return {};
    }
}

void SidebarController::performMenuAction(const std::string& action, const std::optional<SidebarItem>& row) {
    // Only what the row's menu offers, so a key or a stale menu can never
    // trash the workspace root or reveal an untitled document.
    const auto menu = contextMenu(row);
    if (std::none_of(menu.begin(), menu.end(), [&](const SidebarMenuItem& m) { return m.enabled() && m.action == action; }))
        return;
    if (action == SidebarAction::switchWorkspace) {
        if (onSwitchWorkspace) onSwitchWorkspace();
        return;
    }
    if (action == SidebarAction::closeWorkspace) {
        if (onCloseWorkspace) onCloseWorkspace();
        return;
    }
    // The two workspace actions above work without a row, for a click on empty space; everything
    // below needs one.
    if (!row) return;
    if (row->kind == SidebarItemKind::document && row->document) {
        // This copy holds a share of the document, so it outlives the callback even if closing
        // drops it from the model and its row.
        const auto doc = row->document;
        if (action == SidebarAction::close && onCloseDocument) onCloseDocument(doc);
        if (action == SidebarAction::reveal && doc->url() && onReveal) onReveal(*doc->url());
        return;
    }
    if (row->kind != SidebarItemKind::node || !row->node) return;
    const std::string url = row->node->url;
    if (action == SidebarAction::newFile && onCreateFile) onCreateFile(url);
    else if (action == SidebarAction::newFolder && onCreateFolder) onCreateFolder(url);
    else if (action == SidebarAction::rename) beginRename(*row);
    else if (action == SidebarAction::remove && onDelete) onDelete(url);
    else if (action == SidebarAction::reveal && onReveal) onReveal(url);
}

void SidebarController::closeButtonPressed(const SidebarItem& row) {
    if (row.kind == SidebarItemKind::document && row.document && onCloseDocument) onCloseDocument(row.document);
}

// Goes through the menu check, so the key does nothing on documents, headers or the workspace
// root, none of whose menus offer removal.
void SidebarController::deletePressed(const SidebarItem& row) { performMenuAction(SidebarAction::remove, row); }

// MARK: Rename

bool SidebarController::beginRename(const SidebarItem& row) {
    if (row.kind != SidebarItemKind::node || !row.node) return false;
    const std::string name = FilePath::lastComponent(row.node->url);
    // Replaces any rename already under way. The session keeps the path rather than the node,
    // because a rescan creates new nodes, and holds the name on disk apart from the text being
    // edited.
    rename_ = RenameSession{row.node->url, name, displayText(name)};
    if (view_) view_->renameStateChanged();
    return true;
}

void SidebarController::updateRenameText(const std::string& text) {
    if (rename_) rename_->text = text;
}

void SidebarController::commitRename() {
    if (!rename_) return;
    // The session is taken out and cleared before anyone is notified, so a second commit arriving
    // during renameStateChanged or onRename finds nothing and cannot rename twice.
    const RenameSession session = std::move(*rename_);
    rename_.reset();
    if (view_) view_->renameStateChanged();
    const std::string name = trimmedName(session.text);
    // The field starts with the shown name, which for an undecodable name is
    // not the name on disk: leaving it untouched is no rename either.
    if (name.empty() || name == session.originalName || name == displayText(session.originalName)) return;
    if (onRename) onRename(session.url, name);
}

void SidebarController::cancelRename() {
    if (!rename_) return;
    rename_.reset();
    if (view_) view_->renameStateChanged();
}

std::optional<std::string> SidebarController::renamingURL() const {
    if (!rename_) return std::nullopt;
    return rename_->url;
}

std::string SidebarController::renameText() const { return rename_ ? rename_->text : std::string(); }

bool SidebarController::isRenaming(const SidebarItem& row) const {
    // Matches by path, so the edit field stays with its row after a rescan has replaced the node
    // object.
    return rename_ && row.kind == SidebarItemKind::node && row.node && row.node->url == rename_->url;
}

// Strips blanks from the ends and keeps inner ones. For a space, "notes.md" and a newline, begin
// stops at 1 and end at 9, leaving the 8 characters between. Text of blanks alone gives an empty
// name, which commitRename drops.
std::string SidebarController::trimmedName(const std::string& text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Makes text fit to show; valid UTF-8 comes back unchanged. The result may differ from the bytes
// on disk, so it must not be used as a path.
std::string SidebarController::displayText(const std::string& bytes) {
    if (Utf8::isValid(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    // The loop has no step of its own: Utf8::next takes i and has to move it forward.
    for (size_t i = 0; i < bytes.size();) Utf8::append(out, Utf8::next(bytes, i));
    return out;
}

} // namespace kestro
