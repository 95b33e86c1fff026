#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestro {

// A compiled-in editor colour theme: the CSS variables the editor page gets,
// once for light and once for dark appearance.
struct EditorThemeDef {
    std::string id;
    std::string name;
    std::map<std::string, std::string> light;
    std::map<std::string, std::string> dark;

    // The four themes, in menu order. "default" is not among them: it is
    // derived from the system colours.
    static const std::vector<EditorThemeDef>& all();
    // The theme with exactly this id, or null.
    static const EditorThemeDef* def(const std::string& withID);
};

} // namespace kestro
