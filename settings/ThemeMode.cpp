/*
 * Converts between the mode and its stored text; System doubles as the fallback both ways, so an
 * unknown name reads back as "system".
 */
#include "settings/ThemeMode.h"

namespace kestro {

std::string_view themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light: return "light";
    case ThemeMode::Dark: return "dark";
    case ThemeMode::System: break;
    }
    return "system";
}

ThemeMode themeModeFromName(std::string_view name) {
    if (name == "light") return ThemeMode::Light;
    if (name == "dark") return ThemeMode::Dark;
    return ThemeMode::System;
}

} // namespace kestro
