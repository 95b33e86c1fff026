/*
 * Checks that a JSON array of themes decodes into key, name, desc and swatch, and that one faulty
 * element makes the whole list fail with an error text.
 */
#include "export/WechatThemeInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

TEST(WechatThemeInfo, DecodesEveryTheme) {
    // The unknown key is ignored, and an empty desc or swatch is a proper value.
    auto themes = kestro::decodeWechatThemes(json::parse(R"([
        {"key":"classic","name":"经典","desc":"黑白","swatch":["#000000","#ffffff"],"extra":1},
        {"key":"green","name":"绿","desc":"","swatch":[]}])"));
    ASSERT_TRUE(themes);
    ASSERT_EQ(themes->size(), 2u);
    EXPECT_EQ((*themes)[0].key, "classic");
    EXPECT_EQ((*themes)[0].name, "经典");
    EXPECT_EQ((*themes)[0].desc, "黑白");
    EXPECT_EQ((*themes)[0].swatch, (std::vector<std::string>{"#000000", "#ffffff"}));
    EXPECT_TRUE((*themes)[1].swatch.empty());
    EXPECT_TRUE(kestro::decodeWechatThemes(json::array())->empty());
}

TEST(WechatThemeInfo, OneBadThemeFailsTheList) {
    // Covers a root that is not an array, missing keys, null and wrongly typed values. In the last
    // case a valid theme comes first, so a decoder that kept the good part would fail the test.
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
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(kestro::decodeWechatThemes(json::parse(text), &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
