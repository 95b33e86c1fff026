#pragma once

#include "sidebar/SidebarController.h"

#include <gtkmm/box.h>

#include <memory>
#include <optional>

namespace Gtk {
class ListView;
class PopoverMenu;
} // namespace Gtk

namespace kestro {

class SidebarView;
struct SidebarWidgetImpl;

// The sidebar on screen: a list of tree rows (section headers, documents with
// their unsaved dot and close button, headings, workspace folders and files)
// over a SidebarController. Pack the widget into the window's left pane; the
// window drives the sidebar through the controller.
class SidebarWidget : public Gtk::Box {
public:
    explicit SidebarWidget(std::shared_ptr<SidebarController> controller);
    ~SidebarWidget() override;

    SidebarWidget(const SidebarWidget&) = delete;
    SidebarWidget& operator=(const SidebarWidget&) = delete;

    const std::shared_ptr<SidebarController>& controller() const;
    // The list as the controller sees it.
    SidebarView& view();
    Gtk::ListView& listView();

    // Opens the context menu of a row (none: the empty area) at a point in
    // this widget's coordinates; false when the row has no menu.
    bool showContextMenu(const std::optional<SidebarItem>& row, double x, double y);
    Gtk::PopoverMenu& contextMenu();

private:
    std::unique_ptr<SidebarWidgetImpl> impl_;
};

} // namespace kestro
