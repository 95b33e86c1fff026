/*
 * Pins the built-in editor themes and the theme presets to tables written out by hand, so that a
 * changed colour, name or order fails here. A parameterised test compares each theme's variables,
 * once for light and once for dark, with the first table. The later tests cover order, lookup by
 * id, the choice of a preset from a mode and an editor theme, and the colours shown on a preset's
 * card. The tables repeat the values instead of deriving them, so a deliberate change to a theme
 * has to be made in both places.
 */
#include "settings/EditorThemeDef.h"
#include "settings/ThemePreset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestro {
namespace {

struct ThemeTable {
    const char* id;
    // Compared with "light" alone; other text selects the dark colours.
    const char* appearance;
    // Compared as a whole map, so a missing or additional variable fails just as a different value
    // does.
    std::map<std::string, std::string> colours;
};

// Each theme has two entries, one for each appearance. Their order does not matter here, because
// the test looks the theme up by id. The font variable of xuanzhi is left out on purpose: it is
// checked separately and removed before the comparison.
const ThemeTable themeTables[] = {
    {"xuanzhi", "light", {
        {"--text", "#2b2620"},
        {"--text-secondary", "#6f6353"},
        {"--text-tertiary", "#2b262066"},
        {"--bg", "#f7f3e8"},
        {"--bg-panel", "#f0ebdd"},
        {"--border", "#2b262029"},
        {"--accent", "#a8442e"},
        {"--selection", "#a8442e33"},
        {"--hover", "#2b26200f"},
        {"--code-bg", "#2b26200f"},
        {"--hl-keyword", "#9d3f2c"},
        {"--hl-string", "#4a7c59"},
        {"--hl-title", "#8a5a2b"},
        {"--hl-number", "#3a5f8a"},
        {"--hl-comment", "#2b262073"},
        {"--hl-variable", "#7d5296"},
    }},
    {"xuanzhi", "dark", {
        {"--text", "#d8cfbe"},
        {"--text-secondary", "#a89d89"},
        {"--text-tertiary", "#d8cfbe66"},
        {"--bg", "#262219"},
        {"--bg-panel", "#322c21"},
        {"--border", "#d8cfbe2e"},
        {"--accent", "#cd7c5d"},
        {"--selection", "#cd7c5d4d"},
        {"--hover", "#d8cfbe14"},
        {"--code-bg", "#d8cfbe17"},
        {"--hl-keyword", "#d98a76"},
        {"--hl-string", "#8fbf9f"},
        {"--hl-title", "#d1a06b"},
        {"--hl-number", "#8aa8cc"},
        {"--hl-comment", "#d8cfbe73"},
        {"--hl-variable", "#b394c9"},
    }},
    {"wechat", "light", {
        {"--text", "#35322c"},
        {"--text-secondary", "#84796a"},
        {"--text-tertiary", "#35322c61"},
        {"--bg", "#fdfbf7"},
        {"--bg-panel", "#f6f1e7"},
        {"--border", "#35322c24"},
        {"--accent", "#b97b34"},
        {"--selection", "#b97b3438"},
        {"--hover", "#35322c0d"},
        {"--code-bg", "#b97b3417"},
        {"--hl-keyword", "#b25028"},
        {"--hl-string", "#567d46"},
        {"--hl-title", "#8a6d1d"},
        {"--hl-number", "#2f6f8f"},
        {"--hl-comment", "#35322c73"},
        {"--hl-variable", "#7a5aa0"},
    }},
    {"wechat", "dark", {
        {"--text", "#d6d2c9"},
        {"--text-secondary", "#a29c90"},
        {"--text-tertiary", "#d6d2c966"},
        {"--bg", "#21201d"},
        {"--bg-panel", "#2c2a26"},
        {"--border", "#d6d2c929"},
        {"--accent", "#cf9552"},
        {"--selection", "#cf95524d"},
        {"--hover", "#d6d2c912"},
        {"--code-bg", "#d6d2c914"},
        {"--hl-keyword", "#e09a6d"},
        {"--hl-string", "#a3c38a"},
        {"--hl-title", "#d4b36a"},
        {"--hl-number", "#7db4cc"},
        {"--hl-comment", "#d6d2c973"},
        {"--hl-variable", "#b59ad1"},
    }},
    {"eyecare", "light", {
        {"--text", "#2c352e"},
        {"--text-secondary", "#64736a"},
        {"--text-tertiary", "#2c352e61"},
        {"--bg", "#e8efe4"},
        {"--bg-panel", "#dfe9da"},
        {"--border", "#2c352e24"},
        {"--accent", "#35795a"},
        {"--selection", "#35795a38"},
        {"--hover", "#2c352e0d"},
        {"--code-bg", "#35795a14"},
        {"--hl-keyword", "#2e7d54"},
        {"--hl-string", "#a05a2c"},
        {"--hl-title", "#7d6b2e"},
        {"--hl-number", "#2e6f8a"},
        {"--hl-comment", "#2c352e73"},
        {"--hl-variable", "#6f5a9e"},
    }},
    {"eyecare", "dark", {
        {"--text", "#c5cfc6"},
        {"--text-secondary", "#8fa096"},
        {"--text-tertiary", "#c5cfc666"},
        {"--bg", "#1c221e"},
        {"--bg-panel", "#262e28"},
        {"--border", "#c5cfc629"},
        {"--accent", "#67a385"},
        {"--selection", "#67a3854d"},
        {"--hover", "#c5cfc612"},
        {"--code-bg", "#c5cfc614"},
        {"--hl-keyword", "#7dbf9a"},
        {"--hl-string", "#d49a7a"},
        {"--hl-title", "#cbbd7a"},
        {"--hl-number", "#7fb2cc"},
        {"--hl-comment", "#c5cfc673"},
        {"--hl-variable", "#a896c9"},
    }},
    {"zhihu", "light", {
        {"--text", "#1c1c1e"},
        {"--text-secondary", "#64646e"},
        {"--text-tertiary", "#1c1c1e59"},
        {"--bg", "#ffffff"},
        {"--bg-panel", "#f6f7f8"},
        {"--border", "#1c1c1e1f"},
        {"--accent", "#0084ff"},
        {"--selection", "#0084ff33"},
        {"--hover", "#1c1c1e0d"},
        {"--code-bg", "#f5f6f7"},
        {"--hl-keyword", "#ad3da4"},
        {"--hl-string", "#d12f1b"},
        {"--hl-title", "#795e26"},
        {"--hl-number", "#0b7285"},
        {"--hl-comment", "#1c1c1e66"},
        {"--hl-variable", "#8250df"},
    }},
    {"zhihu", "dark", {
        {"--text", "#d9dbe0"},
        {"--text-secondary", "#9a9ea8"},
        {"--text-tertiary", "#d9dbe06b"},
        {"--bg", "#131417"},
        {"--bg-panel", "#1d2024"},
        {"--border", "#d9dbe029"},
        {"--accent", "#4d9ef7"},
        {"--selection", "#4d9ef74d"},
        {"--hover", "#d9dbe012"},
        {"--code-bg", "#d9dbe014"},
        {"--hl-keyword", "#c678dd"},
        {"--hl-string", "#98c379"},
        {"--hl-title", "#e5c07b"},
        {"--hl-number", "#56b6c2"},
        {"--hl-comment", "#d9dbe073"},
        {"--hl-variable", "#c3a6ff"},
    }},
};

// googletest finds this through the argument's namespace, so it has to stay in the same namespace
// as ThemeTable. Without it a failing case would print its parameter as raw bytes.
void PrintTo(const ThemeTable& t, std::ostream* os) { *os << t.id << ' ' << t.appearance; }

class EditorThemeColours : public testing::TestWithParam<ThemeTable> {};

TEST_P(EditorThemeColours, EveryValueMatchesTheTable) {
    const ThemeTable& t = GetParam();
    const EditorThemeDef* theme = EditorThemeDef::def(t.id);
    // Stops the case at once, as the next step reads through the pointer.
    ASSERT_NE(theme, nullptr);
    // A copy, because the font entry is erased from it below and the theme's own table must stay
    // as it is.
    auto vars = std::string(t.appearance) == "light" ? theme->light : theme->dark;
    const std::string serif = "\"Songti SC\", \"STSong\", \"Noto Serif SC\", \"Source Han Serif SC\", serif";
    if (std::string(t.id) == "xuanzhi") {
        // The font list is checked by itself so that the table can hold colours alone. A missing
        // entry would read as an empty string here and fail. The other themes do not pass through
        // this branch, so a font variable added to one of them would fail the comparison that
        // follows.
        EXPECT_EQ(vars["--editor-font-family"], serif);
        vars.erase("--editor-font-family");
    }
    EXPECT_EQ(vars, t.colours);
}

INSTANTIATE_TEST_SUITE_P(Tables, EditorThemeColours, testing::ValuesIn(themeTables),
                         [](const testing::TestParamInfo<ThemeTable>& info) {
                             // Gives names such as xuanzhi_light. The id alone would occur twice,
                             // and googletest needs distinct names.
                             return std::string(info.param.id) + "_" + info.param.appearance;
                         });

TEST(EditorThemeDef, FourThemesInOrderWithNamesAndSizes) {
    const auto& all = EditorThemeDef::all();
    ASSERT_EQ(all.size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        {"xuanzhi", "宣纸"}, {"wechat", "微信读书"}, {"eyecare", "护眼绿"}, {"zhihu", "知乎蓝"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].id, expected[i].first);
        EXPECT_EQ(all[i].name, expected[i].second);
        // The first theme, xuanzhi, has the sixteen colours plus its font variable, which makes
        // 17; the others have the colours alone.
        EXPECT_EQ(all[i].light.size(), i == 0 ? 17u : 16u);
        // Light and dark tables define the same variables.
        ASSERT_EQ(all[i].light.size(), all[i].dark.size());
        // The maps are sorted by key, so stepping through both together pairs equal names. The
        // loop watches the end of the light map only, and the size check just before it keeps the
        // dark iterator in range.
        for (auto l = all[i].light.begin(), d = all[i].dark.begin(); l != all[i].light.end(); ++l, ++d) {
            EXPECT_EQ(l->first, d->first);
        }
    }
}

// The id "default" has no definition, so a lookup for it gives null just like an unknown id, and
// callers need to allow for that. Case counts too: "Xuanzhi" is not found.
TEST(EditorThemeDef, LookupIsExact) {
    EXPECT_EQ(EditorThemeDef::def("default"), nullptr);
    EXPECT_EQ(EditorThemeDef::def("Xuanzhi"), nullptr);
    EXPECT_EQ(EditorThemeDef::def(""), nullptr);
    ASSERT_NE(EditorThemeDef::def("xuanzhi"), nullptr);
    EXPECT_EQ(EditorThemeDef::def("xuanzhi")->name, "宣纸");
}

TEST(ThemePreset, SevenPresetsAsTabled) {
    using G = ThemePreset::Group;
    // The order is part of the contract, since the settings window refers to presets by position:
    // index 2 is dark and index 6 is zhihu. The base presets differ by mode and share the default
    // editor theme, while the reading presets do the reverse and share the System mode.
    const std::vector<ThemePreset> expected = {
        {"system", "跟随系统", G::Base, ThemeMode::System, "default"},
        {"light", "浅色", G::Base, ThemeMode::Light, "default"},
        {"dark", "深色", G::Base, ThemeMode::Dark, "default"},
        {"xuanzhi", "宣纸", G::Reading, ThemeMode::System, "xuanzhi"},
        {"wechat", "微信读书", G::Reading, ThemeMode::System, "wechat"},
        {"eyecare", "护眼绿", G::Reading, ThemeMode::System, "eyecare"},
        {"zhihu", "知乎蓝", G::Reading, ThemeMode::System, "zhihu"},
    };
    EXPECT_EQ(ThemePreset::all(), expected);
    ASSERT_NE(ThemePreset::preset("eyecare"), nullptr);
    EXPECT_EQ(ThemePreset::preset("eyecare")->name, "护眼绿");
    EXPECT_EQ(ThemePreset::preset("sepia"), nullptr);
}

// With the default editor theme the mode picks the preset. With a reading theme the mode is
// ignored, so Light with zhihu finds zhihu although that preset lists System. An unknown or empty
// editor theme gives null and does not fall back to the mode.
TEST(ThemePreset, Matching) {
    struct Case {
        ThemeMode mode;
        const char* editorTheme;
        const char* expected;   // null: no preset
    };
    const Case cases[] = {
        {ThemeMode::System, "default", "system"}, {ThemeMode::Light, "default", "light"},
        {ThemeMode::Dark, "default", "dark"},     {ThemeMode::Light, "zhihu", "zhihu"},
        {ThemeMode::Dark, "xuanzhi", "xuanzhi"},  {ThemeMode::System, "wechat", "wechat"},
        {ThemeMode::System, "solarized", nullptr}, {ThemeMode::Dark, "", nullptr},
    };
    for (const Case& c : cases) {
        const ThemePreset* found = ThemePreset::matching(c.mode, c.editorTheme);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.editorTheme;
        } else {
            // Ends the test at the first missing preset, as the id is read from the pointer next.
            ASSERT_NE(found, nullptr) << c.editorTheme;
            EXPECT_EQ(found->id, c.expected);
        }
    }
}

TEST(ThemePreset, Swatches) {
    // Each triple is background, text and accent, in that order. For a reading theme they are the
    // --bg, --text and --accent of its light table: xuanzhi gives #f7f3e8, #2b2620 and #a8442e.
    const std::map<std::string, ThemePreset::Swatch> expected = {
        {"system", {"#ffffff", "#1c1c1e", "#0084ff"}},  {"light", {"#ffffff", "#1c1c1e", "#0084ff"}},
        {"dark", {"#1e1e1e", "#f5f5f7", "#0a84ff"}},    {"xuanzhi", {"#f7f3e8", "#2b2620", "#a8442e"}},
        {"wechat", {"#fdfbf7", "#35322c", "#b97b34"}},  {"eyecare", {"#e8efe4", "#2c352e", "#35795a"}},
        {"zhihu", {"#ffffff", "#1c1c1e", "#0084ff"}},
    };
    // at() throws for an id that is not in the map, so a preset added without its expected colours
    // fails instead of being skipped.
    for (const auto& p : ThemePreset::all()) EXPECT_EQ(p.swatchHex(), expected.at(p.id)) << p.id;

    // A preset whose editor theme has no definition still gets a card to show: it falls back to
    // the same three colours as the light preset.
    ThemePreset orphan{"custom", "自定义", ThemePreset::Group::Reading, ThemeMode::System, "missing"};
    EXPECT_EQ(orphan.swatchHex(), (ThemePreset::Swatch{"#ffffff", "#1c1c1e", "#0084ff"}));
}

} // namespace
} // namespace kestro
