#include "platform/StartupStyle.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(StartupStyle, RootRuleCarriesThePaletteSchemeAndBackground) {
    const std::string css = StartupStyle::css(
        "#1e1e1e", {{"--bg", "#1e1e1e"}, {"--hl-comment", "var(--text-tertiary)"},
                    {"--editor-font-family", "\"Noto Serif SC\", serif"}}, true);
    EXPECT_EQ(css, ":root:root:root{--bg:#1e1e1e;--editor-font-family:\"Noto Serif SC\", serif;"
                   "--hl-comment:var(--text-tertiary);color-scheme:dark;background-color:#1e1e1e;}");
    EXPECT_EQ(StartupStyle::css("", {}, false), ":root:root:root{color-scheme:light;}");
}

// Whatever reaches the sheet stays inside its one declaration block.
TEST(StartupStyle, DropsWhatCouldLeaveItsDeclaration) {
    const std::map<std::string, std::string> vars = {
        {"--ok", "#ffffff"},
        {"--a", "red;}body{display:none"},
        {"--b", "x</style><script>"},
        {"--c", "url(data:x) /* c */"},
        {"--d", "\\7d"},
        {"--e", "a\nb"},
        {"--f", ""},
        {"color", "red"},
        {"--g;h", "red"},
        {"--i}", "red"},
    };
    EXPECT_EQ(StartupStyle::css("#fff;}x{", vars, false), ":root:root:root{--ok:#ffffff;color-scheme:light;}");
}

} // namespace
} // namespace kestro
