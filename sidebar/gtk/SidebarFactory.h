#pragma once

#include <memory>

namespace Gtk {
class Widget;
}

namespace kestro {

class SidebarHost;

// The sidebar's logic and the widget that draws it, built together.
struct SidebarParts {
    std::shared_ptr<SidebarHost> host;
    Gtk::Widget* widget = nullptr;   // owned by `owner`
    std::shared_ptr<void> owner;
};

SidebarParts makeSidebar();

} // namespace kestro
