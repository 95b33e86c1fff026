/*
 * Parses and prints hex colours, and assembles the system colours that the default look is built
 * from. One process-wide colour source, guarded by a mutex, is installed with
 * setSystemColorSource() and read by semanticColors(), which falls back to a fixed hex value for
 * each name it cannot resolve. The fainter label shades and the selection tint are not looked up
 * but derived by scaling alpha. A fixed table of dark CSS values stands beside this and does not
 * depend on the source.
 */
#include "settings/NativeThemePalette.h"

#include "platform/Appearance.h"
#include "platform/Platform.h"

#include <cmath>
#include <mutex>

namespace kestro::NativeThemePalette {

namespace {

// Gives -1 for a non-hex character, which color() uses to reject the whole string.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared slot, so hold sourceMutex() for as long as it is read or
// assigned.
std::shared_ptr<SystemColorSource>& currentSource() {
    static std::shared_ptr<SystemColorSource> source;
    return source;
}

// Opacity of GTK's dimmed labels, and the steps below it for the fainter ones.
constexpr double secondaryAlpha = 0.55;
constexpr double tertiaryAlpha = 0.3;
constexpr double quaternaryAlpha = 0.1;
// How strongly the theme's accent tints selected text.
constexpr double selectionAlpha = 0.3;

} // namespace

// For "#0a84ff52" the bytes are 10, 132, 255 and 82, so alpha is 82/255, about 0.32. With six
// digits the preset 255 stays and the colour is opaque.
Color color(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    if (hex.size() != 6 && hex.size() != 8) return {};
    uint32_t bytes[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes[i / 2] = static_cast<uint32_t>(hi * 16 + lo);
    }
    return {bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0};
}

// Alpha 0.55 gives 140.25, rounds to 140 and is written as "8c".
std::string hexString(const Color& c) {
    if (!std::isfinite(c.red) || !std::isfinite(c.green) || !std::isfinite(c.blue) || !std::isfinite(c.alpha)) {
        return "#000000";
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "#";
    auto append = [&](double component) {
        // Round half away from zero, then keep within one byte.
        long v = std::lround(component * 255.0);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        out += digits[v >> 4];
        out += digits[v & 15];
    };
    append(c.red);
    append(c.green);
    append(c.blue);
    // From 0.999 upwards alpha would round to ff, so the short opaque form is used.
    if (c.alpha < 0.999) append(c.alpha);
    return out;
}

bool isDark() {
    const auto& appearance = platform().appearance;
    return appearance && appearance->isDark();
}

DynamicColor dynamicColor(std::string_view darkHex, Color light) { return DynamicColor(color(darkHex), light); }

DynamicColor closeButtonIcon() {
    // withAlpha() replaces the label's alpha with 0.8; it does not multiply the two.
    return dynamicColor("#a1a1a6", semanticColors().secondaryLabel.withAlpha(0.8));
}

void setSystemColorSource(std::shared_ptr<SystemColorSource> source) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    currentSource() = std::move(source);
}

SemanticColors semanticColors() {
    std::shared_ptr<SystemColorSource> source;
    {
        // The lock covers just the copy of the pointer. The copy keeps the source alive during the
        // lookups below, even if another thread installs a new one meanwhile.
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = currentSource();
    }
    auto named = [&](const char* name, std::string_view fallback) {
        if (source) {
            if (auto found = source->namedColor(name)) return *found;
        }
        return color(fallback);
    };

    // Fallbacks are the stock Adwaita light colours.
    SemanticColors c;
    c.label = named("view_fg_color", "#000000cc");
    // Scaling respects a label that is already translucent: the fallback has alpha cc, or 0.8, so
    // the secondary label gets 0.8 * 0.55 = 0.44.
    c.secondaryLabel = c.label.withAlpha(c.label.alpha * secondaryAlpha);
    c.tertiaryLabel = c.label.withAlpha(c.label.alpha * tertiaryAlpha);
    c.quaternaryLabel = c.label.withAlpha(c.label.alpha * quaternaryAlpha);
    c.textBackground = named("view_bg_color", "#ffffff");
    c.controlBackground = named("window_bg_color", "#fafafa");
    c.separator = named("borders", "#00000026");
    c.controlAccent = named("accent_color", "#1c71d8");
    const Color accentBg = named("accent_bg_color", "#3584e4");
    c.selectedTextBackground = accentBg.withAlpha(accentBg.alpha * selectionAlpha);
    return c;
}

namespace Tokens {

const std::map<std::string, std::string>& cssVariables() {
    static const std::map<std::string, std::string> tokens = {
        {"--text", "#f5f5f7"},
        {"--text-secondary", "#a1a1a6"},
        {"--text-tertiary", "#8e8e93"},
        {"--bg", "#1e1e1e"},
        {"--bg-panel", "#2b2b2b"},
        {"--border", "#ffffff1f"},
        {"--accent", "#0a84ff"},
        {"--selection", "#0a84ff52"},
        {"--hover", "#ffffff12"},
        {"--code-bg", "#ffffff0f"},
        {"--bg-active", "#ffffff1f"},
        {"--text-disabled", "#6e6e73"},
        {"--bg-disabled", "#ffffff0a"},
        {"--icon-color", "#a1a1a6"},
        {"--selected-fg", "#ffffff"},
        {"--focus-ring", "#0a84ffb3"},
    };
    return tokens;
}

} // namespace Tokens

} // namespace kestro::NativeThemePalette
