#include "editor/WechatThemeInfo.h"

#include <nlohmann/json.hpp>

namespace kestro {

namespace {

bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

std::optional<WechatThemeInfo> WechatThemeInfo::decode(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    WechatThemeInfo info;
    if (!readString(object, "key", info.key) || !readString(object, "name", info.name) ||
        !readString(object, "desc", info.desc)) {
        return std::nullopt;
    }
    auto swatch = object.find("swatch");
    if (swatch == object.end() || !swatch->is_array()) return std::nullopt;
    info.swatch.reserve(swatch->size());
    for (const auto& colour : *swatch) {
        if (!colour.is_string()) return std::nullopt;
        info.swatch.push_back(colour.get<std::string>());
    }
    return info;
}

std::optional<std::vector<WechatThemeInfo>> WechatThemeInfo::decodeList(const nlohmann::json& array) {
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
