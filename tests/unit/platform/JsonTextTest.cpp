#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestro {
namespace {

using nlohmann::json;

class JsonTextAgreesTest : public ::testing::TestWithParam<const char*> {};

// Valid or not, the answer is the same as the reference parser's.
TEST_P(JsonTextAgreesTest, MatchesTheReferenceParser) {
    const std::string text = GetParam();
    auto reference = json::parse(text, nullptr, false);
    auto ours = parseJsonText(text);
    ASSERT_EQ(ours.has_value(), !reference.is_discarded()) << text;
    if (ours) {
        EXPECT_EQ(*ours, reference) << text;
        EXPECT_EQ(ours->dump(), reference.dump()) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextAgreesTest,
    ::testing::Values(
        R"({"type":"contentChanged","generation":5,"text":"# 一\n\"引\" \\ \/ \b\f\r\t","stats":{"chars":1}})",
        R"([1,-1,0,-0,1.5,-2.25e3,1E+2,18446744073709551615,18446744073709551616,-9223372036854775808,
            -9223372036854775809,1e-400,-1e-400,0.1,123456789012345678901234567890])",
        R"("\u00e9\u4e2d\ud83d\ude00\u0000")", "  true ", "false", "null", R"({})", R"([])", R"({"a":1,"a":2})",
        "\xEF\xBB\xBF{\"bom\":1}", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"",
        // Invalid texts.
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\"}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]",
        "tru", "nul", "[true false]", "{} {}", "\"unterminated", "\"tab\there\"", "\"bad \\x escape\"", "\"\\u12\"",
        "\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE4\xB8\"", "[NaN]", "[Infinity]",
        "'single'", "[1e400]", "[-1e400]",
        // Out of range: the first significant digit and the exponent tell overflow from underflow.
        "[0.9e311]", "[-0.09e312]", "[0.00001e-400]", "[-0.00001e-400]", "[1000e-2]"));

TEST(JsonTextTest, LongMantissasOverflowOrUnderflowAsTheReferenceSays) {
    const std::string ones(400, '1');
    const std::string zeros(400, '0');
    for (const std::string& text : {"[" + ones + "e-10]", "[0." + zeros + "1e350]", "[0." + zeros + "1e5]",
                                    "[" + ones + "e-700]", "[-" + ones + "e-10]"}) {
        const json reference = json::parse(text, nullptr, false);
        const auto ours = parseJsonText(text);
        ASSERT_EQ(ours.has_value(), !reference.is_discarded()) << text.substr(0, 20);
        if (ours) EXPECT_EQ(ours->dump(), reference.dump()) << text.substr(0, 20);
    }
}

TEST(JsonTextTest, LoneSurrogatesBecomeReplacementCharacters) {
    // The reference parser refuses these; a page's broken text should not lose the whole message.
    EXPECT_EQ(parseJsonText(R"("a\ud800b")"), json("a\xEF\xBF\xBD" "b"));
    EXPECT_EQ(parseJsonText(R"("\udc00")"), json("\xEF\xBF\xBD"));
    EXPECT_EQ(parseJsonText(R"("\ud800\u0041")"), json("\xEF\xBF\xBD" "A"));
    EXPECT_EQ(parseJsonText(R"("\ud83d")"), json("\xEF\xBF\xBD"));
}

TEST(JsonTextTest, RefusesRawNulBytes) {
    // The reference parser takes a raw NUL for the end of the text; it is no JSON.
    EXPECT_FALSE(parseJsonText(std::string_view("5\0\0\0{{", 6)).has_value());
    EXPECT_FALSE(parseJsonText(std::string_view("\"a\0b\"", 5)).has_value());
}

TEST(JsonTextTest, RefusesNestingDeeperThanTheLimit) {
    EXPECT_TRUE(parseJsonText(std::string(512, '[') + std::string(512, ']')).has_value());
    EXPECT_FALSE(parseJsonText(std::string(513, '[') + std::string(513, ']')).has_value());
    EXPECT_FALSE(parseJsonText(std::string(100000, '[')).has_value());
}

TEST(JsonTextTest, KeepsALongTextWithEscapesWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "行 \"quoted\" \\ back\n";
    const std::string message = json{{"type", "contentChanged"}, {"text", text}}.dump();
    auto parsed = parseJsonText(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["text"], text);
}

} // namespace
} // namespace kestro
