#pragma once

#include "editor/gtk/StatusBarView.h"

#include <gtkmm/box.h>

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace kestro {

class EditorViewController;

// The editor area: the web view filling the space, the status bar under it.
// The web view's own background should be off (GtkWebView::setTransparentBackground)
// so that the theme colour behind it shows.
class EditorHostView : public Gtk::Box {
public:
    EditorHostView(GtkWidget* webViewWidget, const std::shared_ptr<EditorViewController>& controller);

    // Holds only the web view, for the window's styles that would otherwise
    // restyle the view itself: the engine answers any change of the view's
    // own style by laying the whole page out again.
    Gtk::Box pane;
    StatusBarView statusBar;
};

} // namespace kestro
