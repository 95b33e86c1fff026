#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// The appearance the user asked for; stored as its string.
enum class ThemeMode { System, Light, Dark };

std::string_view themeModeName(ThemeMode mode);
// "light" and "dark" give their modes; every other text follows the system.
ThemeMode themeModeFromName(std::string_view name);

} // namespace kestro
