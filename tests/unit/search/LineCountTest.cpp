#include "search/LineCount.h"
#include "search/TextMatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace kestro {
namespace {

// Sizes around the 16-byte blocks and the point where the byte counters are
// summed (255 blocks), counted from every start alignment.
TEST(LineCount, CountsEveryNewlineAtAnySizeAndAlignment) {
    std::mt19937 rng(3);
    std::string text(10000, 'x');
    for (auto& c : text) c = rng() % 3 == 0 ? '\n' : static_cast<char>('a' + rng() % 26);
    text.replace(100, 4100, 4100, '\n');  // long runs of breaks must not wrap a counter
    for (size_t size : {0, 1, 15, 16, 17, 255 * 16 - 1, 255 * 16, 255 * 16 + 1, 4111, 9990})
        for (size_t at : {0, 1, 7}) {
            const std::string_view part = std::string_view(text).substr(at, size);
            ASSERT_EQ(countNewlines(part.data(), part.size()),
                      static_cast<uint64_t>(std::count(part.begin(), part.end(), '\n')))
                << size << " from " << at;
        }
}

TEST(LineCount, Utf16LengthCountsSurrogatePairsTwice) {
    const struct {
        std::string text;
        uint32_t units;
    } cases[] = {
        {"", 0},
        {"plain ascii text, longer than one word", 38},
        {"é中", 2},
        {"😀a😀", 5},
        {std::string(13, 'a') + "中文字符" + "𠀀" + std::string(9, 'b'), 13 + 4 + 2 + 9},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

} // namespace
} // namespace kestro
