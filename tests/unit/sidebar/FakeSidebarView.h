/*
 * Implements the sidebar's view interface on a plain vector, so that controller tests need no
 * toolkit. Calls go both ways: the controller rebuilds, expands and selects through the overrides,
 * while the view fetches items and children from it and reports selection changes back. A subtree
 * is the run of deeper rows right after its parent, and insertion and removal depend on that. The
 * selection is a row index, so it is shifted or dropped whenever rows before or under it change.
 */
#pragma once

#include "model/WorkspaceStore.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarView.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::test {

// A list that behaves like the tree list on screen: rows flattened from the
// top, children read from the controller when a row expands, the selection
// following its item and dropped (and reported) when that row goes away.
class FakeSidebarView : public SidebarView {
public:
    struct Row {
        SidebarItem item;
        size_t depth = 0;
        bool expanded = false;
    };

    // Registers itself here and unregisters in the destructor, so the controller has to outlive
    // the view.
    explicit FakeSidebarView(SidebarController& controller) : controller_(controller) { controller_.setView(this); }
    ~FakeSidebarView() override { controller_.setView(nullptr); }

    std::vector<Row> rows;
    std::optional<size_t> selected;
    int reloads = 0;
    int sectionResets = 0;
    int contentRefreshes = 0;
    int renameNotices = 0;

    void beginReload() override {
        ++reloads;
        // Comes before the clearing, so the controller hears that the selection is gone while the
        // old rows are still there.
        dropSelectionIf([](size_t) { return true; });
        rows.clear();
        for (const auto& item : controller_.topLevelItems()) rows.push_back({item, 0, false});
    }
    void endReload() override {}
    size_t rowCount() const override { return rows.size(); }
    SidebarItem itemAt(size_t row) const override { return rows.at(row).item; }
    size_t depthAt(size_t row) const override { return rows.at(row).depth; }
    bool isExpanded(size_t row) const override { return rows.at(row).expanded; }
    void setExpanded(size_t row, bool expanded) override {
        Row& r = rows.at(row);
        // As on screen, a section can always be opened (it may be empty).
        if (expanded == r.expanded || (expanded && !r.item.isSection() && !controller_.isExpandable(r.item))) return;
        if (expanded) {
            // Set before the insertion, which may reallocate the vector and leave r dangling.
            r.expanded = true;
            insertChildren(row);
        } else {
            removeDescendants(row);
            rows.at(row).expanded = false;
        }
    }
    void resetSection(SidebarItemKind section) override {
        ++sectionResets;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].item.kind != section || !rows[i].expanded) continue;
            // The children come back collapsed, and a selection among the old ones is dropped and
            // reported.
            removeDescendants(i);
            insertChildren(i);
        }
    }
    void refreshContent() override { ++contentRefreshes; }
    void selectRow(std::optional<size_t> row) override {
        // Selecting the current row again reports nothing.
        if (row == selected) return;
        selected = row;
        controller_.selectionChanged(row ? std::optional<SidebarItem>(rows.at(*row).item) : std::nullopt);
    }
    std::optional<size_t> selectedRow() const override { return selected; }
    void renameStateChanged() override { ++renameNotices; }

    // What a person does.
    void userSelect(size_t row) { selectRow(row); }
    void userToggle(size_t row) {
        const bool expand = !rows.at(row).expanded;
        setExpanded(row, expand);
        // Reported here and not in setExpanded, so expansion made by the program stays distinct
        // from a person's click.
        controller_.rowExpansionChanged(rows.at(row).item, expand);
    }

    // The row showing a workspace path, or of a section.
    std::optional<size_t> rowOfPath(const std::string& path) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item.kind == SidebarItemKind::node && rows[i].item.node->url == path) return i;
        return std::nullopt;
    }
    size_t rowOfSection(SidebarItemKind kind) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item.kind == kind) return i;
        // One past the last row when the section is absent, so rows.at() with it throws.
        return rows.size();
    }
    // The titles of the shown rows, indented two spaces per level.
    std::vector<std::string> outline() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(std::string(2 * r.depth, ' ') + controller_.content(r.item).title);
        return out;
    }

private:
    void insertChildren(size_t row) {
        const size_t depth = rows[row].depth + 1;
        std::vector<Row> added;
        for (const auto& child : controller_.children(rows[row].item)) added.push_back({child, depth, false});
        const size_t at = row + 1;
        // Inserting three rows after row 2 moves a selection at 5 to 8 and leaves one at 2 alone.
        if (selected && *selected >= at) *selected += added.size();
        rows.insert(rows.begin() + static_cast<long>(at), added.begin(), added.end());
    }
    void removeDescendants(size_t row) {
        size_t end = row + 1;
        while (end < rows.size() && rows[end].depth > rows[row].depth) ++end;
        const size_t count = end - row - 1;
        // A selection inside the removed run goes first; one below it then moves up. With depths
        // 0, 1, 2, 1, 0 and row 0 collapsing, end is 4 and count is 3, so a selection at 4 becomes
        // 1.
        dropSelectionIf([&](size_t s) { return s > row && s < end; });
        if (selected && *selected >= end) *selected -= count;
        rows.erase(rows.begin() + static_cast<long>(row + 1), rows.begin() + static_cast<long>(end));
    }
    template <class Pred> void dropSelectionIf(Pred pred) {
        if (selected && pred(*selected)) {
            selected.reset();
            controller_.selectionChanged(std::nullopt);
        }
    }

    SidebarController& controller_;
};

} // namespace kestro::test
