/*
 * Holds the reading themes' colours as a table with one row per CSS variable and turns it into a
 * light and a dark map for each theme. The list is built on first use and then shared unchanged by
 * every lookup.
 */
#include "settings/EditorThemeDef.h"

#include <array>

namespace kestro {

namespace {

// Columns: xuanzhi light/dark, wechat light/dark, eyecare light/dark, zhihu light/dark.
struct ColourRow {
    const char* variable;
    // A theme's light value sits at an even index and its dark value right after it. A row with
    // fewer than eight entries still compiles, but leaves null pointers at its end.
    std::array<const char*, 8> values;
};

// Eight-digit values end in an alpha byte. The selection row is the accent with alpha added, and
// the tertiary text, border, hover and comment rows are built on --text in the same way, so a
// changed base colour has to be carried over to them.
constexpr ColourRow colourRows[] = {
    {"--text", {"#2b2620", "#d8cfbe", "#35322c", "#d6d2c9", "#2c352e", "#c5cfc6", "#1c1c1e", "#d9dbe0"}},
    {"--text-secondary", {"#6f6353", "#a89d89", "#84796a", "#a29c90", "#64736a", "#8fa096", "#64646e", "#9a9ea8"}},
    {"--text-tertiary", {"#2b262066", "#d8cfbe66", "#35322c61", "#d6d2c966", "#2c352e61", "#c5cfc666", "#1c1c1e59", "#d9dbe06b"}},
    {"--bg", {"#f7f3e8", "#262219", "#fdfbf7", "#21201d", "#e8efe4", "#1c221e", "#ffffff", "#131417"}},
    {"--bg-panel", {"#f0ebdd", "#322c21", "#f6f1e7", "#2c2a26", "#dfe9da", "#262e28", "#f6f7f8", "#1d2024"}},
    {"--border", {"#2b262029", "#d8cfbe2e", "#35322c24", "#d6d2c929", "#2c352e24", "#c5cfc629", "#1c1c1e1f", "#d9dbe029"}},
    {"--accent", {"#a8442e", "#cd7c5d", "#b97b34", "#cf9552", "#35795a", "#67a385", "#0084ff", "#4d9ef7"}},
    {"--selection", {"#a8442e33", "#cd7c5d4d", "#b97b3438", "#cf95524d", "#35795a38", "#67a3854d", "#0084ff33", "#4d9ef74d"}},
    {"--hover", {"#2b26200f", "#d8cfbe14", "#35322c0d", "#d6d2c912", "#2c352e0d", "#c5cfc612", "#1c1c1e0d", "#d9dbe012"}},
    {"--code-bg", {"#2b26200f", "#d8cfbe17", "#b97b3417", "#d6d2c914", "#35795a14", "#c5cfc614", "#f5f6f7", "#d9dbe014"}},
    {"--hl-keyword", {"#9d3f2c", "#d98a76", "#b25028", "#e09a6d", "#2e7d54", "#7dbf9a", "#ad3da4", "#c678dd"}},
    {"--hl-string", {"#4a7c59", "#8fbf9f", "#567d46", "#a3c38a", "#a05a2c", "#d49a7a", "#d12f1b", "#98c379"}},
    {"--hl-title", {"#8a5a2b", "#d1a06b", "#8a6d1d", "#d4b36a", "#7d6b2e", "#cbbd7a", "#795e26", "#e5c07b"}},
    {"--hl-number", {"#3a5f8a", "#8aa8cc", "#2f6f8f", "#7db4cc", "#2e6f8a", "#7fb2cc", "#0b7285", "#56b6c2"}},
    {"--hl-comment", {"#2b262073", "#d8cfbe73", "#35322c73", "#d6d2c973", "#2c352e73", "#c5cfc673", "#1c1c1e66", "#d9dbe073"}},
    {"--hl-variable", {"#7d5296", "#b394c9", "#7a5aa0", "#b59ad1", "#6f5a9e", "#a896c9", "#8250df", "#c3a6ff"}},
};

// Family names containing spaces are quoted, while the generic serif must stay unquoted to work as
// the last fallback.
constexpr const char* serifFontFamily =
    "\"Songti SC\", \"STSong\", \"Noto Serif SC\", \"Source Han Serif SC\", serif";

// The order here has to follow the table's column pairs. A fifth theme needs two more columns
// first, or its index 8 would run past the array.
std::vector<EditorThemeDef> buildThemes() {
    std::vector<EditorThemeDef> themes = {
        {"xuanzhi", "宣纸", {}, {}},
        {"wechat", "微信读书", {}, {}},
        {"eyecare", "护眼绿", {}, {}},
        {"zhihu", "知乎蓝", {}, {}},
    };
    for (const auto& row : colourRows) {
        for (size_t t = 0; t < themes.size(); ++t) {
            // For eyecare t is 2, so "--bg" takes entries 4 and 5: "#e8efe4" for light and
            // "#1c221e" for dark.
            themes[t].light[row.variable] = row.values[t * 2];
            themes[t].dark[row.variable] = row.values[t * 2 + 1];
        }
    }
    // The rice-paper theme reads best in a serif face, in both appearances.
    themes[0].light["--editor-font-family"] = serifFontFamily;
    // Index 0 means xuanzhi only while it stays first in the list; the other themes get no font
    // entry.
    themes[0].dark["--editor-font-family"] = serifFontFamily;
    return themes;
}

} // namespace

// The list lives until the program exits and is not modified, so references and pointers into it
// can be kept.
const std::vector<EditorThemeDef>& EditorThemeDef::all() {
    static const std::vector<EditorThemeDef> themes = buildThemes();
    return themes;
}

// The match is exact and case-sensitive. An unknown id gives null, and so does "default", which is
// not in the list. The pointer belongs to the shared list and must not be deleted.
const EditorThemeDef* EditorThemeDef::def(const std::string& withID) {
    for (const auto& theme : all()) {
        if (theme.id == withID) return &theme;
    }
    return nullptr;
}

} // namespace kestro
