#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace kestro {
namespace {

TEST(UuidTest, FreshTokensAreUpperCaseVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string token = makeUuid();
        ASSERT_TRUE(isUuid(token)) << token;
        EXPECT_EQ(token[14], '4');
        EXPECT_NE(std::string("89AB").find(token[19]), std::string::npos);
        for (char c : token) EXPECT_FALSE(c >= 'a' && c <= 'f');
        EXPECT_TRUE(seen.insert(token).second);
    }
    EXPECT_FALSE(isUuid("not-a-uuid"));
    EXPECT_FALSE(isUuid("123e4567e89b12d3a456426614174000XXXX"));
    EXPECT_TRUE(isUuid("123e4567-e89b-12d3-a456-426614174000"));
}

} // namespace
} // namespace kestro
