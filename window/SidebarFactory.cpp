/*
 * Makes a placeholder sidebar: an empty styled box, and a host whose methods ignore what they are
 * given.
 */
#include "window/SidebarFactory.h"

#include "sidebar/SidebarHost.h"

#include <gtkmm/box.h>

namespace kestro {

namespace {

// Shows nothing yet; the window's workflows run the same without it.
class EmptySidebar final : public SidebarHost {
public:
    void setModels(OpenFilesModel*, WorkspaceStore*) override {}
    void setOutlineItems(std::vector<SidebarOutlineItem>) override {}
    void setShowOutlineSection(bool) override {}
    void reloadDataPreservingState() override {}
    void reloadOpenFilesAndOutline() override {}
    void select(const std::shared_ptr<OpenDocument>&) override {}
    void expandWorkspaceRoot() override {}
};

} // namespace

SidebarParts makeSidebar() {
    auto box = std::make_shared<Gtk::Box>(Gtk::Orientation::VERTICAL);
    box->add_css_class("sidebar");
    SidebarParts parts;
    parts.host = std::make_shared<EmptySidebar>();
    parts.widget = box.get();
    // widget is only a plain pointer to the box, so owner has to be kept for as long as the widget
    // is in use.
    parts.owner = box;
    return parts;
}

} // namespace kestro
