/*
 * Combines the stored mode and editor theme with the appearance's dark state into a palette.
 * apply() pushes the mode to the appearance, installs a change handler on its first run and then
 * notifies onPaletteChange; later appearance changes reach the same listener through that handler.
 * A known editor theme supplies its own table, and any other id falls back to a palette made from
 * the system colours.
 */
#include "settings/ThemeController.h"

#include "platform/Appearance.h"
#include "platform/Platform.h"
#include "settings/AppSettings.h"
#include "settings/EditorThemeDef.h"
#include "settings/NativeThemePalette.h"

namespace kestro {

std::shared_ptr<ThemeController> ThemeController::create() {
    return create(AppSettings::shared(), platform().appearance);
}

std::shared_ptr<ThemeController> ThemeController::create(AppSettings& settings, std::shared_ptr<Appearance> appearance) {
    // The private constructor is out of reach of make_shared, hence the plain new. Shared
    // ownership is required because apply() uses weak_from_this().
    return std::shared_ptr<ThemeController>(new ThemeController(settings, std::move(appearance)));
}

// The settings are held by reference and must outlive the controller.
ThemeController::ThemeController(AppSettings& settings, std::shared_ptr<Appearance> appearance)
    : settings_(settings), appearance_(std::move(appearance)) {}

void ThemeController::apply() {
    if (appearance_) {
        // Forcing a mode flips the appearance at once, which reports the
        // change; the one notification below covers it.
        applying_ = true;
        switch (settings_.values().theme) {
        case ThemeMode::Light: appearance_->setMode(AppearanceMode::Light); break;
        case ThemeMode::Dark: appearance_->setMode(AppearanceMode::Dark); break;
        case ThemeMode::System: appearance_->setMode(AppearanceMode::System); break;
        }
        applying_ = false;
        if (!observing_) {
            observing_ = true;
            // The controller owns a share of the appearance, so a strong pointer in the handler
            // would form a cycle and keep both alive.
            std::weak_ptr<ThemeController> weak = weak_from_this();
            appearance_->setChangeHandler([weak] {
                auto self = weak.lock();
                if (!self || self->applying_ || !self->onPaletteChange) return;
                self->onPaletteChange(self->currentPalette());
            });
        }
    }
    if (onPaletteChange) onPaletteChange(currentPalette());
}

Palette ThemeController::currentPalette() const {
    // Without an appearance object the look counts as light.
    const bool dark = appearance_ && appearance_->isDark();
    if (const EditorThemeDef* theme = EditorThemeDef::def(settings_.values().editorTheme)) {
        return Palette{dark, theme->id, dark ? theme->dark : theme->light};
    }
    return semanticPalette(dark);
}

Palette ThemeController::semanticPalette(bool isDark) {
    using NativeThemePalette::hexString;
    const NativeThemePalette::SemanticColors c = NativeThemePalette::semanticColors();
    Palette palette;
    palette.dark = isDark;
    palette.themeId = "default";
    auto& vars = palette.vars;
    vars["--text"] = hexString(c.label);
    vars["--text-secondary"] = hexString(c.secondaryLabel);
    vars["--text-tertiary"] = hexString(c.tertiaryLabel);
    vars["--bg"] = hexString(c.textBackground);
    vars["--bg-panel"] = hexString(c.controlBackground);
    vars["--border"] = hexString(c.separator);
    vars["--accent"] = hexString(c.controlAccent);
    vars["--selection"] = hexString(c.selectedTextBackground);
    vars["--hover"] = hexString(c.quaternaryLabel);
    // Replaces the label's alpha: 0.05 * 255 = 12.75 rounds to 13, written "0d".
    vars["--code-bg"] = hexString(c.label.withAlpha(0.05));
    if (isDark) {
        // The table holds all ten keys set above, so in dark mode no system colour remains; it
        // also adds six more keys.
        for (const auto& [key, value] : NativeThemePalette::Tokens::cssVariables()) vars[key] = value;
        vars["--hl-keyword"] = "#e58ee0";
        vars["--hl-string"] = "#f97583";
        vars["--hl-title"] = "#e2c08d";
        vars["--hl-number"] = "#56b6c2";
        vars["--hl-variable"] = "#c3a6ff";
    } else {
        vars["--hl-keyword"] = "#ad3da4";
        vars["--hl-string"] = "#d12f1b";
        vars["--hl-title"] = "#795e26";
        vars["--hl-number"] = "#0b7285";
        vars["--hl-variable"] = "#8250df";
    }
    // Left as a CSS reference, so the page resolves it to the tertiary text colour in either mode.
    vars["--hl-comment"] = "var(--text-tertiary)";
    return palette;
}

} // namespace kestro
