/*
 * Stacks the web view's pane over the status bar and ties the bar to the controller's status
 * model; a null web view leaves the pane empty.
 */
#include "editor/gtk/EditorHostView.h"

#include "editor/EditorViewController.h"

namespace kestro {

EditorHostView::EditorHostView(GtkWidget* webViewWidget, const std::shared_ptr<EditorViewController>& controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    pane.set_hexpand(true);
    pane.set_vexpand(true);
    append(pane);
    if (webViewWidget) {
        gtk_widget_set_hexpand(webViewWidget, TRUE);
        gtk_widget_set_vexpand(webViewWidget, TRUE);
        gtk_box_append(pane.gobj(), webViewWidget);
    }
    statusBar.set_vexpand(false);
    append(statusBar);
    // The bar holds the controller weakly; it must not be null here.
    statusBar.bind(controller->statusView(), controller);
}

} // namespace kestro
