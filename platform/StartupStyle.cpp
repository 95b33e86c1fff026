#include "platform/StartupStyle.h"

namespace kestro::StartupStyle {

namespace {

bool safeName(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "--") != 0) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Colours, var() references and font lists; nothing that closes a block, a
// declaration or a string the sheet opened, and no escapes or comments.
bool safeValue(const std::string& value) {
    if (value.empty()) return false;
    for (char c : value) {
        switch (c) {
        case ';': case '{': case '}': case '<': case '>': case '\\': case '@': case '/': case '\n': case '\r': return false;
        default: break;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

bool hexColor(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) return false;
    if (text[0] != '#') return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

} // namespace

std::string css(const std::string& backgroundHex, const std::map<std::string, std::string>& cssVars, bool dark) {
    // Three times :root, so that the page's own ":root[data-theme]" defaults
    // lose to it while its inline properties still win.
    std::string out = ":root:root:root{";
    for (const auto& [name, value] : cssVars) {
        if (safeName(name) && safeValue(value)) out += name + ":" + value + ";";
    }
    out += dark ? "color-scheme:dark;" : "color-scheme:light;";
    if (hexColor(backgroundHex)) out += "background-color:" + backgroundHex + ";";
    out += "}";
    return out;
}

} // namespace kestro::StartupStyle
