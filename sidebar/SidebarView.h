#pragma once

#include "sidebar/SidebarItem.h"

#include <cstddef>
#include <optional>

namespace kestro {

// What SidebarController needs from the list on screen: a tree of rows,
// flattened from the top, whose children come from the controller's data
// source. Rows are addressed by their position among the shown rows.
class SidebarView {
public:
    virtual ~SidebarView() = default;

    // Brings the rows up to date with the controller's data. A view may keep
    // the rows that stand for the same thing as before (same section,
    // document, heading, or workspace path) with their expansion, or throw
    // every row away and show the section rows again, all collapsed; either
    // way new rows come collapsed. The controller restores expansion and
    // selection next and then calls endReload.
    virtual void beginReload() = 0;
    virtual void endReload() = 0;

    virtual size_t rowCount() const = 0;
    virtual SidebarItem itemAt(size_t row) const = 0;
    // Sections are at depth 0, their children at 1, and so on.
    virtual size_t depthAt(size_t row) const = 0;
    virtual bool isExpanded(size_t row) const = 0;
    // Expanding reads the row's children from the controller.
    virtual void setExpanded(size_t row, bool expanded) = 0;

    // Replaces the children of a flat section (open files or outline) with
    // the controller's current ones, whether or not the section is expanded.
    virtual void resetSection(SidebarItemKind section) = 0;
    // Shows the current content of every document and outline row without
    // changing the rows.
    virtual void refreshContent() = 0;

    virtual void selectRow(std::optional<size_t> row) = 0;
    virtual std::optional<size_t> selectedRow() const = 0;

    // A rename started or ended: show or drop the rename field on the row of
    // controller.renamingURL() and give it the focus.
    virtual void renameStateChanged() = 0;
};

} // namespace kestro
