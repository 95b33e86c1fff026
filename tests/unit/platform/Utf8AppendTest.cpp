#include "platform/Utf8Append.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// The last and first scalar of each sequence length.
TEST(Utf8AppendTest, EncodesEachLengthAtItsBounds) {
    const std::pair<char32_t, std::string> cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [scalar, bytes] : cases) {
        std::string out = "x";
        Utf8::append(out, scalar);
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<uint32_t>(scalar);
    }
}

} // namespace
} // namespace kestro
