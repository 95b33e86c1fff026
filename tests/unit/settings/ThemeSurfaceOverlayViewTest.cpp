/*
 * Checks that the overlay paints the editor's background colour when the system prefers dark and
 * nothing otherwise. A subclass calls the widget's snapshot function directly and returns the
 * render node, so the colour can be read without comparing pixels. The fake appearance is
 * installed before the widget is created and replaced after the widget's scope has ended.
 */
#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"
#include "settings/NativeThemePalette.h"
#include "settings/gtk/ThemeSurfaceOverlayView.h"

#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/snapshot.h>

namespace kestro {
namespace {

class ProbedOverlay : public ThemeSurfaceOverlayView {
public:
    // What the view paints, as a render node (null when it paints nothing).
    GskRenderNode* paint() {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        // Passing true gives the wrapper a reference of its own, which leaves the plain one for
        // the final call to consume.
        auto wrapped = std::dynamic_pointer_cast<Gtk::Snapshot>(Glib::wrap(snapshot, true));
        if (wrapped) snapshot_vfunc(wrapped);
        return gtk_snapshot_free_to_node(snapshot);
    }
};

// Needs a display; runs under xvfb-run in CI and skips elsewhere.
TEST(ThemeSurfaceOverlayView, PaintsTheEditorBackgroundOnlyWhenDark) {
    if (!gtk_init_check()) GTEST_SKIP() << "no display";
    Gtk::init_gtkmm_internals();
    auto appearance = std::make_shared<FakeAppearance>();
    installPlatform({.appearance = appearance});
    {
        ProbedOverlay overlay;
        int min = 0, natural = 0;
        // GTK expects a widget to be measured before it is given a size, so both directions are
        // measured first although the results are unused.
        gtk_widget_measure(GTK_WIDGET(overlay.gobj()), GTK_ORIENTATION_HORIZONTAL, -1, &min, &natural, nullptr, nullptr);
        gtk_widget_measure(GTK_WIDGET(overlay.gobj()), GTK_ORIENTATION_VERTICAL, 200, &min, &natural, nullptr, nullptr);
        const GtkAllocation area{0, 0, 200, 24};
        gtk_widget_size_allocate(GTK_WIDGET(overlay.gobj()), &area, -1);
        EXPECT_FALSE(overlay.get_can_target());
        EXPECT_EQ(overlay.paint(), nullptr);

        appearance->setSystemPrefersDark(true);
        GskRenderNode* node = overlay.paint();
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(gsk_render_node_get_node_type(node), GSK_COLOR_NODE);
        const GdkRGBA* rgba = gsk_color_node_get_color(node);
        EXPECT_EQ(NativeThemePalette::hexString({rgba->red, rgba->green, rgba->blue, rgba->alpha}), "#1e1e1e");
        gsk_render_node_unref(node);
    }
    installPlatform({});
}

} // namespace
} // namespace kestro
