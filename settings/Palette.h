#pragma once

#include <map>
#include <string>

namespace kestro {

// The current look: light or dark, and the CSS variables the pages apply.
struct Palette {
    bool dark = false;
    std::string themeId = "default";
    std::map<std::string, std::string> vars;

    bool operator==(const Palette&) const = default;
};

} // namespace kestro
