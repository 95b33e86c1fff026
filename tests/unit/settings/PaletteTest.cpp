/*
 * Follows colours from hex text, system colour names and fixed tokens to the Palette that a
 * listener receives. ThemeController combines the settings with the desktop's light or dark
 * preference, sets the appearance mode on apply() and passes the palette to onPaletteChange. After
 * that, a desktop switch alone brings a new palette. The system colour source and the installed
 * platform are shared by the whole process, so tests that set them also clear them.
 */
#include "platform/Platform.h"
#include "platform/fake/FakeServices.h"
#include "settings/AppSettings.h"
#include "settings/EditorThemeDef.h"
#include "settings/NativeThemePalette.h"
#include "settings/ThemeController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro {
namespace {

namespace NTP = NativeThemePalette;

// Stands in for the desktop theme with a map from colour name to hex text. A name not in the map
// gives nullopt, as for a colour the theme does not define.
class FixedColors final : public SystemColorSource {
public:
    std::map<std::string, std::string> colours;
    std::optional<Color> namedColor(const std::string& name) const override {
        auto it = colours.find(name);
        if (it == colours.end()) return std::nullopt;
        return NTP::color(it->second);
    }
};

class ThemeControllerTest : public testing::Test {
protected:
    // Cleared before and after each test, so the built-in light colours are what a test sees
    // unless it installs a source itself.
    void SetUp() override { NTP::setSystemColorSource(nullptr); }
    void TearDown() override { NTP::setSystemColorSource(nullptr); }

    // Assigns the record without calling normalize, so an unknown theme id reaches the controller
    // unchanged.
    void setSettings(ThemeMode mode, const std::string& editorTheme) {
        auto v = settings.values();
        v.theme = mode;
        v.editorTheme = editorTheme;
        settings.setValues(v);
    }

    std::shared_ptr<ThemeController> makeController() {
        auto controller = ThemeController::create(settings, appearance);
        // Attached before the caller runs apply(), so the first palette is recorded too. The
        // callback writes into the fixture through this, which works because controllers are
        // locals of the test body and are gone before the fixture.
        controller->onPaletteChange = [this](const Palette& p) { received.push_back(p); };
        return controller;
    }

    std::shared_ptr<FakeAppearance> appearance = std::make_shared<FakeAppearance>();
    AppSettings settings{std::make_shared<MemoryDefaultsStore>()};
    std::vector<Palette> received;
};

TEST_F(ThemeControllerTest, ForcedLightWhileDesktopIsDark) {
    // The desktop is set against the chosen mode, so a palette that followed the desktop would
    // come out dark.
    appearance->setSystemPrefersDark(true);
    setSettings(ThemeMode::Light, "default");
    auto controller = makeController();
    controller->apply();

    EXPECT_EQ(appearance->mode(), AppearanceMode::Light);
    ASSERT_FALSE(received.empty());
    const Palette& p = received.back();
    EXPECT_FALSE(p.dark);
    EXPECT_EQ(p.themeId, "default");
    EXPECT_EQ(p.vars.size(), 16u);
    EXPECT_EQ(p.vars.at("--bg"), "#ffffff");
    // Alpha cc is 204 / 255, or 0.8: black at 80 percent, used when no system colour source is
    // set.
    EXPECT_EQ(p.vars.at("--text"), "#000000cc");
    EXPECT_EQ(p.vars.at("--code-bg"), "#0000000d");
    EXPECT_EQ(p.vars.at("--hl-keyword"), "#ad3da4");
    EXPECT_EQ(p.vars.at("--hl-string"), "#d12f1b");
    EXPECT_EQ(p.vars.at("--hl-title"), "#795e26");
    EXPECT_EQ(p.vars.at("--hl-number"), "#0b7285");
    EXPECT_EQ(p.vars.at("--hl-variable"), "#8250df");
    // A reference to another variable rather than a colour, so comments follow the tertiary text
    // colour wherever that is changed.
    EXPECT_EQ(p.vars.at("--hl-comment"), "var(--text-tertiary)");
    EXPECT_EQ(p.vars.count("--focus-ring"), 0u);
}

TEST_F(ThemeControllerTest, ForcedDarkUsesTheDarkTokens) {
    setSettings(ThemeMode::Dark, "default");
    auto controller = makeController();
    controller->apply();

    EXPECT_EQ(appearance->mode(), AppearanceMode::Dark);
    const Palette& p = received.back();
    EXPECT_TRUE(p.dark);
    // The sixteen dark tokens plus the six --hl- colours checked below. Adding a token changes
    // this count as well as the token table.
    EXPECT_EQ(p.vars.size(), 22u);
    for (const auto& [key, value] : NTP::Tokens::cssVariables()) EXPECT_EQ(p.vars.at(key), value) << key;
    EXPECT_EQ(p.vars.at("--hl-keyword"), "#e58ee0");
    EXPECT_EQ(p.vars.at("--hl-string"), "#f97583");
    EXPECT_EQ(p.vars.at("--hl-title"), "#e2c08d");
    EXPECT_EQ(p.vars.at("--hl-number"), "#56b6c2");
    EXPECT_EQ(p.vars.at("--hl-variable"), "#c3a6ff");
    EXPECT_EQ(p.vars.at("--hl-comment"), "var(--text-tertiary)");
}

TEST_F(ThemeControllerTest, ReadingThemeFollowsDesktopSwitchWithoutSettingsChange) {
    setSettings(ThemeMode::System, "xuanzhi");
    auto controller = makeController();
    controller->apply();
    EXPECT_EQ(appearance->mode(), AppearanceMode::System);
    const auto* xuanzhi = EditorThemeDef::def("xuanzhi");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (Palette{false, "xuanzhi", xuanzhi->light}));

    // No apply() and no settings change follow; the observer installed by the first apply()
    // delivers the second palette.
    appearance->setSystemPrefersDark(true);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], (Palette{true, "xuanzhi", xuanzhi->dark}));
}

TEST_F(ThemeControllerTest, UnknownThemeIdFallsBackToSystemPalette) {
    // Written past normalisation on purpose, as an older build might have stored it.
    setSettings(ThemeMode::System, "solarized");
    auto controller = makeController();
    // Read without apply(), so the palette is worked out on request. The desktop is light here,
    // hence the light semantic palette.
    EXPECT_EQ(controller->currentPalette(), ThemeController::semanticPalette(false));
    EXPECT_EQ(controller->currentPalette().themeId, "default");
}

TEST_F(ThemeControllerTest, EveryApplyNotifiesAndObserverIsInstalledOnce) {
    // Built without makeController so that the first apply() runs with no listener, which must be
    // harmless.
    auto controller = ThemeController::create(settings, appearance);
    controller->apply();   // no listener yet: only the mode and the observer
    controller->onPaletteChange = [this](const Palette& p) { received.push_back(p); };
    controller->apply();
    controller->apply();
    EXPECT_EQ(received.size(), 2u);

    appearance->setSystemPrefersDark(true);
    // Two palettes came from the applies and exactly one from the switch. If each of the three
    // applies had added an observer, the count would be 5.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received.back().dark);
}

TEST_F(ThemeControllerTest, ObserverDoesNothingOnceControllerIsGone) {
    auto controller = makeController();
    controller->apply();
    // Drops the test's only reference while the appearance lives on. The switch below must not
    // reach the destroyed controller, so the count stays at the one palette from apply().
    controller.reset();
    appearance->setSystemPrefersDark(true);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(ThemeControllerTest, LightPaletteTakesThemeColoursWhenAvailable) {
    auto source = std::make_shared<FixedColors>();
    source->colours = {{"view_fg_color", "#102030"},   {"view_bg_color", "#fefefe"}, {"window_bg_color", "#f0f0f0"},
                       {"accent_color", "#aa0000"},    {"accent_bg_color", "#00aa00"}, {"borders", "#0000001a"}};
    NTP::setSystemColorSource(source);
    const Palette p = ThemeController::semanticPalette(false);
    EXPECT_EQ(p.vars.at("--text"), "#102030");
    // The secondary, tertiary, hover and code colours are the foreground with a lower alpha. For
    // --text-tertiary that is 0.3: 0.3 * 255 is 76.5, rounded to 77, or 4d.
    EXPECT_EQ(p.vars.at("--text-secondary"), "#1020308c");
    EXPECT_EQ(p.vars.at("--text-tertiary"), "#1020304d");
    EXPECT_EQ(p.vars.at("--hover"), "#1020301a");
    EXPECT_EQ(p.vars.at("--code-bg"), "#1020300d");
    EXPECT_EQ(p.vars.at("--bg"), "#fefefe");
    EXPECT_EQ(p.vars.at("--bg-panel"), "#f0f0f0");
    EXPECT_EQ(p.vars.at("--border"), "#0000001a");
    EXPECT_EQ(p.vars.at("--accent"), "#aa0000");
    // Selection comes from accent_bg_color, not from accent_color, which feeds --accent.
    EXPECT_EQ(p.vars.at("--selection"), "#00aa004d");
}

TEST(NativeThemePalette, ParsesColours) {
    struct Case {
        const char* text;
        Color expected;
    };
    // Accepted text is six or eight hex digits in either case, with at most one leading #.
    // Anything else gives a default Color instead of an error. "+a84ff" has the right length, but
    // number parsers such as strtoul would accept its sign, so the digits need their own check.
    const Case cases[] = {
        {"#0a84ff52", {10 / 255.0, 132 / 255.0, 1.0, 82 / 255.0}},
        {"#0a84ff", {10 / 255.0, 132 / 255.0, 1.0, 1.0}},
        {"0A84FF", {10 / 255.0, 132 / 255.0, 1.0, 1.0}},
        {"abc", {}},
        {"#0a84f", {}},
        {"##0a84ff", {}},
        {"#0a84fg", {}},
        {"", {}},
        {"#", {}},
        {" 0a84ff", {}},
        {"+a84ff", {}},
        {"#0a84ff5", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(NTP::color(c.text), c.expected) << c.text;
}

TEST(NativeThemePalette, WritesHexText) {
    struct Case {
        Color colour;
        const char* expected;
    };
    const double nan = std::nan("");
    // Channels are limited to 0 to 1, scaled by 255 and rounded: 0.5 becomes 127.5 and then 80 in
    // hex. Alpha is left out when it rounds to ff, so 0.9995 gives six digits. NaN counts as 0.
    const Case cases[] = {
        {{1, 0, 0, 1}, "#ff0000"},
        {{0, 0, 0, 0.5}, "#00000080"},
        {{0.5, 0.5, 0.5, 0.9995}, "#808080"},
        {{10 / 255.0, 132 / 255.0, 1, 82 / 255.0}, "#0a84ff52"},
        {{0, 0, 0, 0}, "#00000000"},
        {{1.2, -0.1, 0, 1}, "#ff0000"},
        {{nan, 0, 0, 1}, "#000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(NTP::hexString(c.colour), c.expected);
    EXPECT_EQ(NTP::hexString(NTP::color("#1C1C1E59")), "#1c1c1e59");
}

TEST(NativeThemePalette, DynamicColoursResolveByAppearanceAtDrawTime) {
    auto appearance = std::make_shared<FakeAppearance>();
    installPlatform({.appearance = appearance});
    // The first argument is the dark colour and the second the light one. resolve() asks the
    // installed appearance at each call, so the same object gives a different answer after the
    // switch.
    const auto overlay = NTP::dynamicColor("#1e1e1e", Color{});
    EXPECT_EQ(overlay.resolve(), Color{});
    appearance->setSystemPrefersDark(true);
    EXPECT_EQ(NTP::hexString(overlay.resolve()), "#1e1e1e");

    const auto close = NTP::closeButtonIcon();
    EXPECT_EQ(NTP::hexString(close.resolve(true)), "#a1a1a6");
    // Passing the flag overrides the platform: the desktop is dark at this point, yet the light
    // colour is returned.
    EXPECT_DOUBLE_EQ(close.resolve(false).alpha, 0.8);
    // Removes the fake again so that it does not carry over into later tests in the same process.
    installPlatform({});
}

TEST(NativeThemePalette, SixteenDarkTokens) {
    const auto& tokens = NTP::Tokens::cssVariables();
    const std::map<std::string, std::string> expected = {
        {"--text", "#f5f5f7"},        {"--text-secondary", "#a1a1a6"}, {"--text-tertiary", "#8e8e93"},
        {"--bg", "#1e1e1e"},          {"--bg-panel", "#2b2b2b"},       {"--border", "#ffffff1f"},
        {"--accent", "#0a84ff"},      {"--selection", "#0a84ff52"},    {"--hover", "#ffffff12"},
        {"--code-bg", "#ffffff0f"},   {"--bg-active", "#ffffff1f"},    {"--text-disabled", "#6e6e73"},
        {"--bg-disabled", "#ffffff0a"}, {"--icon-color", "#a1a1a6"},   {"--selected-fg", "#ffffff"},
        {"--focus-ring", "#0a84ffb3"},
    };
    // Compares the whole map, so an extra token fails just as a missing or changed one does.
    EXPECT_EQ(tokens, expected);
}

} // namespace
} // namespace kestro
