/*
 * Holds the fixed list of looks, finds the one that fits the current settings and picks preview
 * colours for its card. The list is built once and never changed, so pointers into it stay valid.
 */
#include "settings/ThemePreset.h"

#include "settings/EditorThemeDef.h"

namespace kestro {

const std::vector<ThemePreset>& ThemePreset::all() {
    using G = Group;
    // The row count must equal SettingsForm::presetCount, as cards and selection flags go by
    // position.
    static const std::vector<ThemePreset> presets = {
        {"system", "跟随系统", G::Base, ThemeMode::System, "default"},
        {"light", "浅色", G::Base, ThemeMode::Light, "default"},
        {"dark", "深色", G::Base, ThemeMode::Dark, "default"},
        // Reading themes keep following the system: each has its own light and dark table.
        {"xuanzhi", "宣纸", G::Reading, ThemeMode::System, "xuanzhi"},
        {"wechat", "微信读书", G::Reading, ThemeMode::System, "wechat"},
        {"eyecare", "护眼绿", G::Reading, ThemeMode::System, "eyecare"},
        {"zhihu", "知乎蓝", G::Reading, ThemeMode::System, "zhihu"},
    };
    return presets;
}

const ThemePreset* ThemePreset::preset(const std::string& withID) {
    for (const auto& p : all()) {
        if (p.id == withID) return &p;
    }
    return nullptr;
}

const ThemePreset* ThemePreset::matching(ThemeMode theme, const std::string& editorTheme) {
    for (const auto& p : all()) {
        // The mode matters for "default" alone: Dark with "default" finds "dark", while Dark with
        // "zhihu" finds "zhihu". An unknown editor theme gives null.
        if (editorTheme == "default") {
            if (p.editorTheme == "default" && p.theme == theme) return &p;
        } else if (p.editorTheme == editorTheme) {
            // A reading theme is the same look whatever the mode.
            return &p;
        }
    }
    return nullptr;
}

ThemePreset::Swatch ThemePreset::swatchHex() const {
    if (id == "dark") return {"#1e1e1e", "#f5f5f7", "#0a84ff"};
    Swatch swatch{"#ffffff", "#1c1c1e", "#0084ff"};
    if (id == "system" || id == "light") return swatch;
    // Previews use the theme's light table; a key it lacks keeps the default set above.
    if (const EditorThemeDef* theme = EditorThemeDef::def(editorTheme)) {
        auto pick = [&](const char* key, std::string& slot) {
            if (auto it = theme->light.find(key); it != theme->light.end()) slot = it->second;
        };
        pick("--bg", swatch.bg);
        pick("--text", swatch.text);
        pick("--accent", swatch.accent);
    }
    return swatch;
}

} // namespace kestro
