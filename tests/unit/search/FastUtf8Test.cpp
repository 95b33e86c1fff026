#include "search/FastUtf8.h"

#include "model/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace {

// The block check must agree with the byte-by-byte one wherever a sequence
// sits relative to the 32-byte blocks, and after ASCII or multibyte text.
TEST(FastUtf8, AgreesWithTheScalarCheckAtEveryBlockPosition) {
    const std::vector<std::string> pieces = {
        "é", "中", "😀", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",            // valid, at the edges too
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF",          // overlong
        "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",              // overlong, surrogates
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE",          // too large, never UTF-8
        "\x80", "\xBF", "\xC3", "\xE4\xB8", "\xF0\x9F\x98",              // stray and cut sequences
        "\xC3\xA9\xA9", "\xE4\xB8\xAD\x80", "\xC3\xC3", "\xE4\x41\xAD",  // extra or missing continuations
    };
    for (const std::string filler : {"a", "中"}) {
        for (const auto& piece : pieces) {
            for (size_t at = 0; at < 70; ++at) {
                std::string text;
                while (text.size() < at) text += filler;
                text += piece;
                for (const std::string& tail : {std::string(), std::string(40, 'b'), std::string("文字") + std::string(60, 'c')}) {
                    const std::string whole = text + tail;
                    ASSERT_EQ(isValidUtf8(whole), Utf8::isValid(whole))
                        << "piece " << testing::PrintToString(piece) << " at " << at << " of " << whole.size();
                }
            }
        }
    }
}

TEST(FastUtf8, AgreesWithTheScalarCheckOnRandomText) {
    std::mt19937 rng(7);
    const std::vector<std::string> alphabet = {"a", " ", "\n", "é", "中", "😀", "ア", "\x80", "\xE4", "\xF0\x9F"};
    int invalid = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t length = rng() % 300;
        const bool clean = rng() % 2;  // half of them valid up to a single damaged byte
        while (text.size() < length) text += alphabet[rng() % (clean ? 7 : alphabet.size())];
        if (clean && !text.empty() && rng() % 2) text[rng() % text.size()] = static_cast<char>(rng());
        invalid += !Utf8::isValid(text);
        ASSERT_EQ(isValidUtf8(text), Utf8::isValid(text)) << testing::PrintToString(text);
    }
    EXPECT_GT(invalid, 1000);
    EXPECT_LT(invalid, 3500);
}

} // namespace
} // namespace kestro
