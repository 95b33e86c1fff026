#include "platform/Base64.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct EncodedCase {
    std::string bytes;
    std::string text;
};

class Base64RoundTripTest : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(Base64RoundTripTest, EncodesAndDecodesBack) {
    const auto& [bytes, text] = GetParam();
    EXPECT_EQ(Base64::encode(bytes), text);
    EXPECT_EQ(Base64::decodeStrict(text), bytes);
}

// Empty, then each remainder of three (two "=", one "=", none) and bytes that
// use the last two letters of the alphabet and NUL.
INSTANTIATE_TEST_SUITE_P(Cases, Base64RoundTripTest,
                         ::testing::Values(EncodedCase{"", ""}, EncodedCase{"f", "Zg=="}, EncodedCase{"fo", "Zm8="},
                                           EncodedCase{"foo", "Zm9v"}, EncodedCase{"foob", "Zm9vYg=="},
                                           EncodedCase{"fooba", "Zm9vYmE="}, EncodedCase{"foobar", "Zm9vYmFy"},
                                           EncodedCase{std::string("\xff\xfe\xfd\x00\x3e\x3f", 6), "//79AD4/"},
                                           EncodedCase{std::string(3, '\0'), "AAAA"}));

TEST(Base64Test, LongInputIsOneLineWithoutBreaks) {
    const std::string bytes(8192, '\x1b');
    const std::string text = Base64::encode(bytes);
    EXPECT_EQ(text.size(), 10924u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Base64::decodeStrict(text), bytes);
}

class Base64StrictTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Base64StrictTest, RefusesAnythingButWholePaddedQuads) {
    EXPECT_EQ(Base64::decodeStrict(GetParam()), std::nullopt) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64StrictTest,
    ::testing::Values(
        // Length not a multiple of four, padded or not.
        "Zg", "Zg=", "Zm9vY", "Zg===",
        // Padding anywhere but the end, or more than two.
        "Zg==Zm8=", "Zm=v", "Z===", "====", "=Zm9",
        // Outside the standard alphabet: URL-safe letters, white space, NUL, non-ASCII.
        "Zm8-", "Zm8_", "Zm 9", "Zm9v\n", "Zm9v\r\nZm9v", std::string("Zm\0v", 4), "Zm9\xC3", "Zm9%"));

} // namespace
} // namespace kestro
