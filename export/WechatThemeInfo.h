#pragma once

// One WeChat article layout theme offered by the editor page.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct WechatThemeInfo {
    std::string key;                  // sent back in "requestExportWechat"
    std::string name;                 // display name
    std::string desc;                 // one-line description
    std::vector<std::string> swatch;  // colours as hex texts; the first one is shown
};

// Decodes the page's "themes" array. All four keys of every theme are required;
// one bad theme fails the whole list, with error (if given) saying which key.
// An empty array decodes to an empty list (the caller decides whether that is enough).
std::optional<std::vector<WechatThemeInfo>> decodeWechatThemes(const nlohmann::json& array, std::string* error = nullptr);

} // namespace kestro
