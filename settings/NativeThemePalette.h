#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// An sRGB colour with components in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Color&) const = default;
};

// Named colours of the running toolkit theme ("view_fg_color", "accent_color", ...).
class SystemColorSource {
public:
    virtual ~SystemColorSource() = default;
    virtual std::optional<Color> namedColor(const std::string& name) const = 0;
};

namespace NativeThemePalette {

// Six or eight hex digits, with or without one leading '#'; anything else is
// fully transparent.
Color color(std::string_view hex);
// "#rrggbb", or "#rrggbbaa" when the colour is not opaque; "#000000" for a
// colour that has no sRGB form.
std::string hexString(const Color& color);

// Whether the application is drawn dark right now.
bool isDark();

// A colour picked when it is drawn, by the appearance at that moment.
class DynamicColor {
public:
    DynamicColor(Color dark, Color light) : dark_(dark), light_(light) {}
    Color resolve(bool dark) const { return dark ? dark_ : light_; }
    Color resolve() const { return resolve(isDark()); }

private:
    Color dark_;
    Color light_;
};

DynamicColor dynamicColor(std::string_view darkHex, Color light);
DynamicColor closeButtonIcon();

// The system colours the default palette and the native views are built from,
// as they look in the current appearance.
struct SemanticColors {
    Color label;
    Color secondaryLabel;
    Color tertiaryLabel;
    Color quaternaryLabel;
    Color textBackground;
    Color controlBackground;
    Color separator;
    Color controlAccent;
    Color selectedTextBackground;
};

// Where the system colours come from; without a source (no display) the
// stock Adwaita light colours stand in.
void setSystemColorSource(std::shared_ptr<SystemColorSource> source);
SemanticColors semanticColors();

namespace Tokens {
// The sixteen colours of the dark look, as CSS variables.
const std::map<std::string, std::string>& cssVariables();
} // namespace Tokens

} // namespace NativeThemePalette

} // namespace kestro
