/*
 * Compares appendCompactJson with the JSON library's own dump(), which it must match byte for byte
 * after whatever the output string already holds. On invalid UTF-8 it must return false and leave
 * that string untouched.
 */
#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;

TEST(BridgeJsonTest, WritesWhatTheLibraryWrites) {
    std::string text;
    // Bytes 0 to 63 cover the control characters, NUL included, and the double quote.
    for (int i = 0; i < 64; ++i) text += static_cast<char>(i);
    text += "\"\\/ 引号 😀 \x7f plain ascii run long enough for the fast path";
    const json values[] = {
        json{{"type", "loadDocument"}, {"content", text}, {"generation", 7}, {"literal", false}},
        json::parse(R"([null,true,false,-1,0,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300,0.1,[],{},
                       {"nested":{"a":[1,{"b":"c"}]}},"",""])"),
        json("\xE2\x80\xA8 line separator stays raw"),
    };
    for (const auto& value : values) {
        std::string out = "prefix(";
        ASSERT_TRUE(appendCompactJson(out, value));
        EXPECT_EQ(out, "prefix(" + value.dump()) << value.dump();
    }
}

TEST(BridgeJsonTest, RefusesInvalidUtf8AndLeavesTheOutputAsItWas) {
    // In order: a byte UTF-8 never uses, an overlong slash, a surrogate, a code point above
    // U+10FFFF and a sequence cut short. Each is tried as a nested value and as a key.
    for (const char* bad : {"\xff", "a\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
        std::string out = "keep";
        EXPECT_FALSE(appendCompactJson(out, json{{"type", "x"}, {"list", {1, std::string(bad)}}})) << bad;
        EXPECT_EQ(out, "keep");
        EXPECT_FALSE(appendCompactJson(out, json{{std::string(bad), 1}}));
        EXPECT_EQ(out, "keep");
    }
}

} // namespace
} // namespace kestro
