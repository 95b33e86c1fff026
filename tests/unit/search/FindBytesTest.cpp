#include "search/FindBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace kestro {
namespace {

const char* expected(const std::string& hay, size_t from, const std::string& needle) {
    const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return static_cast<const char*>(at);
}

// Whatever the needle and wherever it stands (first byte, last bytes, across
// the 32-byte blocks, overlapping itself), the answer is memmem's.
TEST(BytesFinder, FindsWhatMemmemFinds) {
    std::mt19937 random(11);
    const std::string alphabets[] = {"ab", "abc \n", "workspace", "中文搜索\n", std::string("\xFF\0x", 3)};
    for (const auto& alphabet : alphabets) {
        for (int round = 0; round < 3000; ++round) {
            std::string hay(random() % 200, ' ');
            for (char& c : hay) c = alphabet[random() % alphabet.size()];
            std::string needle(1 + random() % 9, ' ');
            for (char& c : needle) c = alphabet[random() % alphabet.size()];
            // Often the needle is really there, near the end as well.
            if (round % 2 && hay.size() >= needle.size())
                hay.replace(random() % (hay.size() - needle.size() + 1), needle.size(), needle);
            const BytesFinder finder(needle);
            const size_t from = hay.empty() ? 0 : random() % (hay.size() + 1);
            ASSERT_EQ(finder.find(hay.data() + from, hay.data() + hay.size()), expected(hay, from, needle))
                << "needle \"" << needle << "\" from " << from << " in \"" << hay << "\"";
        }
    }
    const std::string text(100, 'a');
    EXPECT_EQ(BytesFinder("").find(text.data(), text.data() + 5), text.data());
    EXPECT_EQ(BytesFinder("aab").find(text.data(), text.data() + text.size()), nullptr);
}

} // namespace
} // namespace kestro
