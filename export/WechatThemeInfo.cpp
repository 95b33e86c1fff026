/*
 * Decodes a JSON array of themes into a vector, all or nothing: the first failed check returns
 * none and drops the themes gathered so far. The path of each element is built before its fields
 * are read, so the shared readers can report a place such as "themes[1].swatch[0]". Keys that are
 * not asked for are ignored.
 */
#include "export/WechatThemeInfo.h"

#include "export/JsonRead.h"

#include <nlohmann/json.hpp>

namespace kestro {

using namespace kestro::exportjson;
using nlohmann::json;

namespace {

// Turns the absence that find merely reports into an error; null counts as absent, while an empty
// string passes.
bool requiredString(const json& o, const char* key, const std::string& path, std::string& out, std::string* error) {
    const json* value = nullptr;
    if (find(o, key, &value) == Presence::Missing) {
        fail(error, "\"" + child(path, key) + "\" 缺失");
        return false;
    }
    return readString(*value, child(path, key), out, error);
}

} // namespace

std::optional<std::vector<WechatThemeInfo>> decodeWechatThemes(const json& array, std::string* error) {
    if (!requireArray(array, "themes", error)) return std::nullopt;
    std::vector<WechatThemeInfo> themes;
    std::size_t index = 0;
    for (const json& item : array) {
        const std::string path = element("themes", index++);
        if (!requireObject(item, path, error)) return std::nullopt;
        WechatThemeInfo theme;
        if (!requiredString(item, "key", path, theme.key, error) || !requiredString(item, "name", path, theme.name, error) ||
            !requiredString(item, "desc", path, theme.desc, error))
            return std::nullopt;
        const json* swatch = nullptr;
        const std::string swatchPath = child(path, "swatch");
        if (find(item, "swatch", &swatch) == Presence::Missing) {
            fail(error, "\"" + swatchPath + "\" 缺失");
            return std::nullopt;
        }
        if (!requireArray(*swatch, swatchPath, error)) return std::nullopt;
        // An empty swatch array is accepted, so theme.swatch may hold nothing. The texts are not
        // checked for being colours.
        std::size_t colour = 0;
        for (const json& value : *swatch) {
            std::string text;
            if (!readString(value, element(swatchPath, colour++), text, error)) return std::nullopt;
            theme.swatch.push_back(std::move(text));
        }
        themes.push_back(std::move(theme));
    }
    return themes;
}

} // namespace kestro
