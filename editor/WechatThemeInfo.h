#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// One WeChat article layout theme offered by the editor page.
struct WechatThemeInfo {
    std::string key;
    std::string name;
    std::string desc;
    std::vector<std::string> swatch;  // hex colour texts; the first one is shown

    bool operator==(const WechatThemeInfo&) const = default;

    // All four keys are required with their types; other keys are ignored.
    static std::optional<WechatThemeInfo> decode(const nlohmann::json& object);
    // The whole list or nothing: one malformed entry spoils the list.
    static std::optional<std::vector<WechatThemeInfo>> decodeList(const nlohmann::json& array);
};

} // namespace kestro
