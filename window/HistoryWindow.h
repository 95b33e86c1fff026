#pragma once

#include "workflows/HistoryView.h"

#include <memory>

namespace Gtk {
class Window;
}

namespace kestro {

// The history window over the main one: the versions on the left, the chosen
// one side by side with the current text, and what can be done with it.
std::shared_ptr<HistoryView> makeHistoryWindow(Gtk::Window& parent);

} // namespace kestro
