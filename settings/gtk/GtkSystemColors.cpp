#include "settings/gtk/GtkSystemColors.h"

#include <gtk/gtk.h>

namespace kestro {

namespace {

// Looks colours up in the style cascade of the default display, which carries
// the theme's @define-color names (libadwaita switches them with light/dark).
class GtkSystemColorSource final : public SystemColorSource {
public:
    GtkSystemColorSource() {
        probe_ = gtk_label_new(nullptr);
        g_object_ref_sink(probe_);
    }
    ~GtkSystemColorSource() override { g_object_unref(probe_); }

    std::optional<Color> namedColor(const std::string& name) const override {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkStyleContext* context = gtk_widget_get_style_context(probe_);
        GdkRGBA rgba;
        const bool found = context && gtk_style_context_lookup_color(context, name.c_str(), &rgba);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!found) return std::nullopt;
        return Color{rgba.red, rgba.green, rgba.blue, rgba.alpha};
    }

private:
    GtkWidget* probe_ = nullptr;
};

} // namespace

std::shared_ptr<SystemColorSource> makeGtkSystemColorSource() {
    if (!gdk_display_get_default()) return nullptr;
    return std::make_shared<GtkSystemColorSource>();
}

} // namespace kestro
