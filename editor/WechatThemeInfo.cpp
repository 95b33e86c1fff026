/*
 * Reads themes out of JSON by strict checks: decode handles one object, decodeList applies it to
 * the entries of an array, and either gives nullopt instead of a partial result.
 */
#include "editor/WechatThemeInfo.h"

#include "platform/JsonFields.h"

#include <nlohmann/json.hpp>

namespace kestro {

std::optional<WechatThemeInfo> WechatThemeInfo::decode(const nlohmann::json& object) {
    const std::string* key = JsonFields::string(object, "key");
    const std::string* name = JsonFields::string(object, "name");
    const std::string* desc = JsonFields::string(object, "desc");
    const nlohmann::json* swatch = JsonFields::array(object, "swatch");
    if (!key || !name || !desc || !swatch) return std::nullopt;
    WechatThemeInfo info{*key, *name, *desc, {}};
    info.swatch.reserve(swatch->size());
    // An empty swatch array passes; one entry that is not a string rejects the theme.
    for (const auto& colour : *swatch) {
        if (!colour.is_string()) return std::nullopt;
        info.swatch.push_back(colour.get<std::string>());
    }
    return info;
}

std::optional<std::vector<WechatThemeInfo>> WechatThemeInfo::decodeList(const nlohmann::json& array) {
    // Checked first because nlohmann also iterates null, as if empty, so null would otherwise
    // decode to an empty list.
    if (!array.is_array()) return std::nullopt;
    std::vector<WechatThemeInfo> themes;
    themes.reserve(array.size());
    for (const auto& entry : array) {
        auto info = decode(entry);
        if (!info) return std::nullopt;
        themes.push_back(std::move(*info));
    }
    return themes;
}

} // namespace kestro
