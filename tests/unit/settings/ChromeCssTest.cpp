/*
 * Checks the style sheet text built from a Palette by searching it for exact rules. Hex colours
 * become rgba() with decimal channels and a three-digit alpha, while malformed ones become empty
 * text and their rules are left out. The default theme yields no sheet at all.
 */
#include "settings/ChromeCss.h"
#include "settings/EditorThemeDef.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(ChromeCss, DefaultThemeLeavesTheToolkitColours) {
    for (bool dark : {false, true}) {
        // The variable is a valid colour, so the empty result comes from the theme id and not from
        // missing data.
        Palette palette{dark, "default", {{"--bg", "#123456"}}};
        EXPECT_EQ(ChromeCss::forPalette(palette), "");
    }
}

TEST(ChromeCss, ReadingThemePaintsSidebarStatusBarAndEditorArea) {
    const EditorThemeDef* zhihu = EditorThemeDef::def("zhihu");
    ASSERT_NE(zhihu, nullptr);
    const std::string css = ChromeCss::forPalette(Palette{true, "zhihu", zhihu->dark});
    // Dark zhihu: panel #1d2024, page #131417, secondary text #9a9ea8, accent #4d9ef7.
    EXPECT_NE(css.find(".kestro-sidebar { background-color: rgba(29,32,36,1.000); }"), std::string::npos) << css;
    EXPECT_NE(css.find(".kestro-editor-area { background-color: rgba(19,20,23,1.000); }"), std::string::npos);
    EXPECT_NE(css.find(".kestro-status-bar { background-color: rgba(19,20,23,1.000); }"), std::string::npos);
    EXPECT_NE(css.find(".kestro-status-bar label { color: rgba(154,158,168,1.000); }"), std::string::npos);
    // The extra class makes this selector more specific than the plain label rule, so the accent
    // wins whatever their order.
    EXPECT_NE(css.find(".kestro-status-bar label.kestro-source { color: rgba(77,158,247,1.000); }"), std::string::npos);
    // Translucent variables keep their alpha: selection #4d9ef74d.
    EXPECT_NE(css.find("row:selected { background-color: rgba(77,158,247,0.302); }"), std::string::npos);
}

TEST(ChromeCss, OnlyWellFormedColoursReachTheSheet) {
    // 0x80 is 128, and 128 / 255 rounds to 0.502.
    EXPECT_EQ(ChromeCss::cssColor("#ff000080"), "rgba(255,0,0,0.502)");
    // The leading # is required here, unlike in NativeThemePalette::color. Text that would close
    // the rule and start another is refused whole, not trimmed.
    for (const char* bad : {"", "ff0000", "#ff00", "#gg0000", "red", "#ff0000; } * { color: red", "var(--text)"}) {
        EXPECT_EQ(ChromeCss::cssColor(bad), "") << bad;
    }
    // A damaged variable drops its rules; the panel falls back to the page colour.
    const std::string css = ChromeCss::forPalette(
        Palette{false, "xuanzhi", {{"--bg", "#f7f3e8"}, {"--bg-panel", "}{"}, {"--text", "url(x)"}}});
    EXPECT_NE(css.find(".kestro-sidebar { background-color: rgba(247,243,232,1.000); }"), std::string::npos) << css;
    EXPECT_EQ(css.find("url("), std::string::npos);
    EXPECT_EQ(css.find("}{"), std::string::npos);
    EXPECT_EQ(css.find(".kestro-sidebar { color"), std::string::npos);
}

} // namespace
} // namespace kestro
