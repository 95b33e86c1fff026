#pragma once

#include "settings/ThemeMode.h"

#include <string>
#include <vector>

namespace kestro {

// A named look: an appearance mode combined with an editor theme.
struct ThemePreset {
    enum class Group { Base, Reading };

    std::string id;
    std::string name;
    Group group = Group::Base;
    ThemeMode theme = ThemeMode::System;
    std::string editorTheme;

    struct Swatch {
        std::string bg;
        std::string text;
        std::string accent;
        bool operator==(const Swatch&) const = default;
    };

    bool operator==(const ThemePreset&) const = default;

    static const std::vector<ThemePreset>& all();
    static const ThemePreset* preset(const std::string& withID);
    // The preset the given settings correspond to, or null.
    static const ThemePreset* matching(ThemeMode theme, const std::string& editorTheme);

    // Colours of the preview card.
    Swatch swatchHex() const;
};

} // namespace kestro
