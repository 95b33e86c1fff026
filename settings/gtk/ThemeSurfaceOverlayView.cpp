/*
 * Draws a full-size layer of one theme colour over whatever lies beneath and takes no clicks
 * itself. The colour is resolved on each draw, so the constructor hooks the style manager's
 * dark-mode change to queue a redraw, and the destructor unhooks it.
 */
#include "settings/gtk/ThemeSurfaceOverlayView.h"

#include "settings/NativeThemePalette.h"

#include <adwaita.h>
#include <gtkmm/snapshot.h>

namespace kestro {

ThemeSurfaceOverlayView::ThemeSurfaceOverlayView() {
    set_name("theme-surface-overlay");
    // Purely decorative: clicks go to whatever lies below.
    set_can_target(false);
    set_can_focus(false);
    // The colour is picked at draw time, so redraw whenever the appearance flips.
    AdwStyleManager* manager = adw_style_manager_get_default();
    if (!manager) return;
    darkSignal_ = g_signal_connect_swapped(manager, "notify::dark",
                                           G_CALLBACK(+[](gpointer widget) { gtk_widget_queue_draw(GTK_WIDGET(widget)); }),
                                           gobj());
}

ThemeSurfaceOverlayView::~ThemeSurfaceOverlayView() {
    // The style manager outlives this widget, so a handler left connected would redraw a freed
    // object. Zero means nothing was connected.
    if (darkSignal_) g_signal_handler_disconnect(adw_style_manager_get_default(), darkSignal_);
}

void ThemeSurfaceOverlayView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Color c = NativeThemePalette::dynamicColor("#1e1e1e", Color{}).resolve();
    if (c.alpha <= 0) return;
    Gdk::RGBA rgba;
    rgba.set_rgba(c.red, c.green, c.blue, c.alpha);
    snapshot->append_color(rgba, Gdk::Rectangle(0, 0, get_width(), get_height()));
}

} // namespace kestro
