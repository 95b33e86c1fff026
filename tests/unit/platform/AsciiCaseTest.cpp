#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Every byte value: only A–Z and a–z change, so UTF-8 sequences and Latin-1
// letters such as 0xC9 ("É") come through untouched.
TEST(AsciiCaseTest, ChangesOnlyAsciiLetters) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string lower = asciiLower(all);
    const std::string upper = asciiUpper(all);
    ASSERT_EQ(lower.size(), 256u);
    ASSERT_EQ(upper.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(lower[b], (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(upper[b], (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : c) << b;
    }
}

TEST(AsciiCaseTest, KeepsMultiByteText) {
    EXPECT_EQ(asciiLower("UTF-8 ÉCOLE 中文"), "utf-8 École 中文");
    EXPECT_EQ(asciiUpper("shift_jis ß é"), "SHIFT_JIS ß é");
}

} // namespace
} // namespace kestro
