#include "platform/PercentDecoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace kestro {
namespace {

struct DecodeCase {
    std::string text;
    std::string lenient;
    std::optional<std::string> strict;
};

class PercentDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodingTest, DecodesBytesInBothModes) {
    const auto& c = GetParam();
    EXPECT_EQ(PercentDecoding::lenient(c.text), c.lenient) << c.text;
    EXPECT_EQ(PercentDecoding::strict(c.text), c.strict) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodingTest,
    ::testing::Values(
        DecodeCase{"", "", ""}, DecodeCase{"plain/ü.md", "plain/ü.md", "plain/ü.md"},
        DecodeCase{"a%20b", "a b", "a b"},
        // UTF-8 escapes, and bytes that are not UTF-8 (a legacy file name), kept as bytes.
        DecodeCase{"%E9%A1%B5", "\xE9\xA1\xB5", "\xE9\xA1\xB5"},
        DecodeCase{"%ff%FE%c3", "\xFF\xFE\xC3", "\xFF\xFE\xC3"},
        DecodeCase{"a%00b", std::string("a\0b", 3), std::string("a\0b", 3)},
        // Decoded once only.
        DecodeCase{"%2541", "%41", "%41"},
        // Malformed escapes: kept as they are, or refused.
        DecodeCase{"100%", "100%", std::nullopt}, DecodeCase{"a%2", "a%2", std::nullopt},
        DecodeCase{"a%2.md", "a%2.md", std::nullopt}, DecodeCase{"%zz%41", "%zzA", std::nullopt},
        DecodeCase{"%%41", "%A", std::nullopt}, DecodeCase{"%4%41", "%4A", std::nullopt},
        DecodeCase{"%+1", "%+1", std::nullopt}));

} // namespace
} // namespace kestro
