/*
 * Builds a vertical GtkPaned and turns terminal heights into divider positions, which GTK measures
 * from the top. Showing the terminal picks a starting height from the split's height, and drags
 * add a delta to the current one. Both end in placeDivider, while a notify::position handler
 * enforces the maximum however the divider was moved.
 */
#include "window/EditorHostSplitViewController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

// GtkPaned knows minimum sizes only; the terminal's maximum is kept here.
void keepTerminalWithinLimits(GObject* object, GParamSpec*, gpointer) {
    GtkPaned* paned = GTK_PANED(object);
    GtkWidget* end = gtk_paned_get_end_child(paned);
    if (!end || !gtk_widget_get_visible(end)) return;
    const int h = gtk_widget_get_height(GTK_WIDGET(paned));
    if (h <= 0) return;
    const int position = gtk_paned_get_position(paned);
    // With h 1000 the lowest position is 280: a divider at 100 would leave 900 for the terminal,
    // so it is moved to 280. That change runs this handler again, which then finds the position at
    // the limit and stops.
    const int lowest = h - EditorHostSplitViewController::terminalMaxHeight;
    if (position < lowest) gtk_paned_set_position(paned, lowest);
}

} // namespace

EditorHostSplitViewController::EditorHostSplitViewController(GtkWidget* editor, GtkWidget* terminal)
    : editor_(editor), terminal_(terminal) {
    paned_ = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    // A new widget has a floating reference. Sinking it gives this object its own reference, which
    // the destructor releases.
    g_object_ref_sink(paned_);
    gtk_paned_set_wide_handle(GTK_PANED(paned_), FALSE);
    gtk_paned_set_start_child(GTK_PANED(paned_), editor_);
    gtk_paned_set_end_child(GTK_PANED(paned_), terminal_);
    // Window resizes go to the editor; the terminal keeps its height.
    gtk_paned_set_resize_start_child(GTK_PANED(paned_), TRUE);
    gtk_paned_set_resize_end_child(GTK_PANED(paned_), FALSE);
    gtk_paned_set_shrink_start_child(GTK_PANED(paned_), FALSE);
    gtk_paned_set_shrink_end_child(GTK_PANED(paned_), FALSE);
    gtk_widget_set_size_request(editor_, -1, editorMinHeight);
    gtk_widget_set_size_request(terminal_, -1, terminalMinHeight);
    gtk_widget_set_vexpand(paned_, TRUE);
    gtk_widget_set_hexpand(paned_, TRUE);
    gtk_widget_set_visible(terminal_, FALSE);
    g_signal_connect(paned_, "notify::position", G_CALLBACK(keepTerminalWithinLimits), nullptr);
}

EditorHostSplitViewController::~EditorHostSplitViewController() {
    // The match needs the same function and data (nullptr) as the connect call. It comes before
    // the unref, after which paned_ may no longer exist.
    g_signal_handlers_disconnect_by_func(paned_, reinterpret_cast<gpointer>(keepTerminalWithinLimits), nullptr);
    g_object_unref(paned_);
}

int EditorHostSplitViewController::dividerWhenShown(int h) {
    // A height of 900 gives a terminal of 300 and a divider at 600. At 300 a third is 100, raised
    // to 160, so the divider is at 140.
    return h - std::clamp(h / 3, shownMinHeight, shownMaxHeight);
}

int EditorHostSplitViewController::heightAfterDelta(int current, double delta) {
    // A NaN or infinite delta counts as 0. Clamping comes before the conversion, so a huge delta
    // cannot overflow the int: 200 with 30.6 gives 231.
    const double wanted = static_cast<double>(current) + (std::isfinite(delta) ? delta : 0.0);
    return static_cast<int>(std::lround(std::clamp(wanted, double(terminalMinHeight), double(terminalMaxHeight))));
}

int EditorHostSplitViewController::splitHeight() const { return gtk_widget_get_height(paned_); }

bool EditorHostSplitViewController::isTerminalVisible() const { return gtk_widget_get_visible(terminal_); }

int EditorHostSplitViewController::terminalHeight() const {
    if (!isTerminalVisible()) return 0;
    return std::max(0, splitHeight() - gtk_paned_get_position(GTK_PANED(paned_)));
}

void EditorHostSplitViewController::placeDivider(int position) { gtk_paned_set_position(GTK_PANED(paned_), position); }

void EditorHostSplitViewController::setTerminalVisible(bool visible) {
    gtk_widget_set_visible(terminal_, visible);
    if (!visible) return;
    const int h = splitHeight();
    // Before the first layout the height is 0, and then the pane is shown without placing the
    // divider.
    if (h > 0) placeDivider(dividerWhenShown(h));
}

void EditorHostSplitViewController::applyHeightDelta(double delta) {
    if (!isTerminalVisible()) return;
    const int h = splitHeight();
    if (h <= 0) return;
    // A positive delta makes the terminal taller: with h 900, a terminal of 300 and delta 50, the
    // divider goes to 550.
    placeDivider(h - heightAfterDelta(terminalHeight(), delta));
}

} // namespace kestro
