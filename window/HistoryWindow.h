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
// "已删除的文件…": the deleted documents on the left, the last version of the
// chosen one on the right.
std::shared_ptr<HistoryView> makeDeletedFilesWindow(Gtk::Window& parent);

} // namespace kestro
