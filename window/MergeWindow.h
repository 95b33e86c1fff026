#pragma once

#include "workflows/MergeView.h"

#include <memory>

namespace Gtk {
class Window;
}

namespace kestro {

// The merge window over the main one (modal, so the editor waits for it): our
// text and the other program's side by side, stretch by stretch; each conflict
// with its two choices and a field to edit the result by hand.
std::shared_ptr<MergeView> makeMergeWindow(Gtk::Window& parent);

} // namespace kestro
