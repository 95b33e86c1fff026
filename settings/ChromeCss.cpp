/*
 * Turns a palette's variables into style sheet text. Each colour is looked up by name, checked and
 * converted to rgba() form, then appended as a rule of its own, so a bad value costs only the
 * rules that use it.
 */
#include "settings/ChromeCss.h"

#include "settings/NativeThemePalette.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace kestro::ChromeCss {

// For example, "#a8442e33" gives "rgba(168,68,46,0.200)", since 0x33 is 51 of 255.
std::string cssColor(const std::string& hex) {
    // Without a leading '#' digits stays empty, and the length test below rejects it.
    const std::string digits = !hex.empty() && hex[0] == '#' ? hex.substr(1) : std::string();
    if (digits.size() != 6 && digits.size() != 8) return {};
    for (char c : digits) {
        // The cast matters for bytes above 127: isxdigit is undefined for a negative char.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    }
    const Color c = NativeThemePalette::color(hex);
    // Written by hand: the C library's number formatting follows the user's
    // locale, and CSS wants a decimal point.
    const long alpha = std::lround(c.alpha * 1000);
    char buffer[64];
    // The three-digit padding keeps small alphas right: 59 thousandths must print as 0.059, not
    // 0.59.
    std::snprintf(buffer, sizeof buffer, "rgba(%ld,%ld,%ld,%ld.%03ld)", std::lround(c.red * 255),
                  std::lround(c.green * 255), std::lround(c.blue * 255), alpha / 1000, alpha % 1000);
    return buffer;
}

std::string forPalette(const Palette& palette) {
    if (palette.themeId == "default") return {};
    // Only well-formed colours reach the style sheet; a missing one leaves its
    // rule out and the toolkit's colour in place.
    auto color = [&](const char* name) {
        auto it = palette.vars.find(name);
        return it == palette.vars.end() ? std::string() : cssColor(it->second);
    };
    std::string css;
    auto rule = [&css](const std::string& selector, const char* property, const std::string& value) {
        if (!value.empty()) css += selector + " { " + property + ": " + value + "; }\n";
    };
    const std::string bg = color("--bg");
    // A missing or malformed panel colour falls back to the background; if that fails too, the
    // sidebar rule is left out.
    const std::string panel = color("--bg-panel").empty() ? bg : color("--bg-panel");
    rule(".kestro-sidebar", "background-color", panel);
    rule(".kestro-sidebar", "color", color("--text"));
    rule(".kestro-sidebar .dim-label", "color", color("--text-secondary"));
    rule(".kestro-sidebar listview > row:selected", "background-color", color("--selection"));
    // This selector is as specific as the selected one above, so by coming later it wins on a row
    // that is both.
    rule(".kestro-sidebar listview > row:hover", "background-color", color("--hover"));
    rule(".kestro-sidebar .dirty-dot", "background-color", color("--accent"));
    rule(".kestro-editor-area", "background-color", bg);
    rule(".kestro-status-bar", "background-color", bg);
    rule(".kestro-status-bar label", "color", color("--text-secondary"));
    // The extra class makes this more specific than the plain label rule, so the accent wins for
    // these labels.
    rule(".kestro-status-bar label.kestro-source", "color", color("--accent"));
    rule(".kestro-root > separator", "background-color", color("--border"));
    return css;
}

} // namespace kestro::ChromeCss
