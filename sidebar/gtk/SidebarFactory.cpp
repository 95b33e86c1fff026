/*
 * Joins one controller to the GTK widget that draws it, returning both.
 */
#include "sidebar/gtk/SidebarFactory.h"

#include "sidebar/SidebarController.h"
#include "sidebar/gtk/SidebarWidget.h"

namespace kestro {

SidebarParts makeSidebar() {
    auto controller = SidebarController::create();
    auto widget = std::make_shared<SidebarWidget>(controller);
    SidebarParts parts;
    parts.host = controller;
    parts.widget = widget.get();
    // Held as void, yet its release still runs SidebarWidget's destructor, which detaches the view
    // from the controller.
    parts.owner = widget;
    return parts;
}

} // namespace kestro
