#include "editor/WechatThemeInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;

TEST(WechatThemeInfo, DecodesEveryTheme) {
    auto themes = WechatThemeInfo::decodeList(json::parse(R"([
        {"key":"classic","name":"经典","desc":"黑白","swatch":["#000000","#ffffff"],"extra":1},
        {"key":"green","name":"绿","desc":"","swatch":[]}])"));
    ASSERT_TRUE(themes);
    EXPECT_EQ(*themes, (std::vector<WechatThemeInfo>{{"classic", "经典", "黑白", {"#000000", "#ffffff"}},
                                                     {"green", "绿", "", {}}}));
    EXPECT_TRUE(WechatThemeInfo::decodeList(json::array())->empty());
}

TEST(WechatThemeInfo, OneBadThemeFailsTheList) {
    const char* bad[] = {
        R"({})",
        R"([{"name":"n","desc":"d","swatch":[]}])",
        R"([{"key":"k","name":null,"desc":"d","swatch":[]}])",
        R"([{"key":"k","name":"n","desc":3,"swatch":[]}])",
        R"([{"key":"k","name":"n","desc":"d"}])",
        R"([{"key":"k","name":"n","desc":"d","swatch":"#fff"}])",
        R"([{"key":"k","name":"n","desc":"d","swatch":["#fff",1]}])",
        R"([{"key":"k","name":"n","desc":"d","swatch":[]}, 5])",
    };
    for (const char* text : bad) EXPECT_FALSE(WechatThemeInfo::decodeList(json::parse(text))) << text;
}

} // namespace
} // namespace kestro
