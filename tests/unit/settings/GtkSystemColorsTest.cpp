#include "settings/NativeThemePalette.h"
#include "settings/gtk/GtkSystemColors.h"

#include <adwaita.h>
#include <gtest/gtest.h>

namespace kestro {
namespace {

// Needs a display; runs under xvfb-run in CI and skips elsewhere.
TEST(GtkSystemColors, FollowTheStyleManagersScheme) {
    if (!gtk_init_check()) GTEST_SKIP() << "no display";
    adw_init();
    auto source = makeGtkSystemColorSource();
    ASSERT_NE(source, nullptr);
    AdwStyleManager* manager = adw_style_manager_get_default();

    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    auto lightBg = source->namedColor("view_bg_color");
    ASSERT_TRUE(lightBg.has_value());
    EXPECT_EQ(NativeThemePalette::hexString(*lightBg), "#ffffff");
    // Every name the default palette reads is one the theme defines.
    for (const char* name : {"view_fg_color", "window_bg_color", "accent_color", "accent_bg_color", "borders"}) {
        EXPECT_TRUE(source->namedColor(name).has_value()) << name;
    }

    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    auto darkBg = source->namedColor("view_bg_color");
    ASSERT_TRUE(darkBg.has_value());
    EXPECT_NE(*darkBg, *lightBg);
    EXPECT_FALSE(source->namedColor("no_such_colour_name").has_value());
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

} // namespace
} // namespace kestro
