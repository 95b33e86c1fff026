// The store's pure parts: word counts, the retention rules, the line diff.
#include "history/HistoryRetention.h"
#include "history/LineDiff.h"
#include "history/WordCount.h"
#include "history/Xxh64.h"

#include <gtest/gtest.h>

#include <random>
#include <zstd.h>

namespace kestro {
namespace {

struct WordCase {
    const char* text;
    uint64_t words;
};

class WordCountTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordCountTest, Counts) { EXPECT_EQ(countWords(GetParam().text), GetParam().words) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Texts, WordCountTest,
                         ::testing::Values(WordCase{"", 0}, WordCase{"  \n\t ", 0}, WordCase{"hello world", 2},
                                           WordCase{"hello, world!", 2}, WordCase{"中文字", 3},
                                           WordCase{"hello中文 world", 4}, WordCase{"我爱Markdown编辑器", 6},
                                           WordCase{"，。、「」", 0}, WordCase{"甲，乙。", 2},
                                           WordCase{"a\u3000b", 2},          // ideographic space
                                           WordCase{"ひらがな カタカナ", 8}, WordCase{"한국어 text", 4},
                                           WordCase{"\xff\xfe broken", 2},  // bad bytes read as one word
                                           WordCase{"𠀀𠀁", 2}));              // beyond the BMP

TEST(HistoryRetentionTest, KeepsAllThenHourlyThenDailyThenNothing) {
    const int64_t hour = HistoryRetention::hourMs, day = HistoryRetention::dayMs;
    const int64_t now = 1000 * day + 12 * hour;
    struct Case {
        int64_t age;
        bool kept;
    };
    // Oldest first, as the store passes them.
    std::vector<Case> cases = {
        {91 * day, false},                   // too old
        {40 * day + 2 * hour, false},        // same day as the next, older
        {40 * day + 1 * hour, true},         // newest of its day
        {30 * day, true},                    // alone in its day
        {3 * day + 50 * 60000, false},       // same hour as the next, older
        {3 * day + 10 * 60000, true},        // newest of its hour
        {2 * day, true},
        {23 * hour, true},                   // within a day: all kept
        {23 * hour - 1, true},
        {0, true},
    };
    std::vector<int64_t> times;
    std::vector<bool> expected;
    for (const auto& c : cases) times.push_back(now - c.age), expected.push_back(c.kept);
    EXPECT_EQ(HistoryRetention{}.keep(times, now), expected);
}

TEST(Xxh64Test, KnownValues) {
    EXPECT_EQ(xxh64(""), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(xxh64("a"), 0xD24EC4F1A98C6E5Bull);
    EXPECT_EQ(xxh64("abc"), 0x44BC2CF5AD770999ull);
}

// zstd ends a frame with the low 32 bits of XXH64 of its content: every length
// class (the 32-byte stripes, 8- and 4-byte tails, single bytes) must agree.
TEST(Xxh64Test, AgreesWithZstdFrameChecksums) {
    std::mt19937 random(11);
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    for (size_t size : {0, 1, 3, 4, 7, 8, 15, 31, 32, 33, 63, 64, 100, 1000, 65537}) {
        std::string text(size, '\0');
        for (char& ch : text) ch = static_cast<char>(random());
        std::string frame(ZSTD_compressBound(size), '\0');
        size_t n = ZSTD_compress2(c, frame.data(), frame.size(), text.data(), text.size());
        ASSERT_FALSE(ZSTD_isError(n));
        uint32_t stored = 0;
        for (int i = 3; i >= 0; --i) stored = (stored << 8) | static_cast<unsigned char>(frame[n - 4 + static_cast<size_t>(i)]);
        EXPECT_EQ(stored, static_cast<uint32_t>(xxh64(text))) << size;
    }
    ZSTD_freeCCtx(c);
}

// Applying the script must give back both texts, and it must be as short as the
// longest common subsequence allows.
TEST(LineDiffTest, ScriptsAreCorrectAndMinimal) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        auto make = [&] {
            std::string s;
            int lines = static_cast<int>(random() % 12);
            for (int i = 0; i < lines; ++i) s += std::string(1, static_cast<char>('a' + random() % 4)) + "\n";
            if (random() % 3 == 0) s += "tail";  // no final line break
            return s;
        };
        std::string a = make(), b = make();
        auto script = LineDiff::diff(a, b);
        std::string oldBack, newBack;
        size_t same = 0;
        for (const auto& l : script) {
            if (l.kind != LineDiff::Line::Kind::added) oldBack += std::string(l.text) + "\n";
            if (l.kind != LineDiff::Line::Kind::removed) newBack += std::string(l.text) + "\n";
            same += l.kind == LineDiff::Line::Kind::same;
        }
        auto la = LineDiff::splitLines(a), lb = LineDiff::splitLines(b);
        std::string joinedA, joinedB;
        for (auto l : la) joinedA += std::string(l) + "\n";
        for (auto l : lb) joinedB += std::string(l) + "\n";
        ASSERT_EQ(oldBack, joinedA);
        ASSERT_EQ(newBack, joinedB);
        std::vector<std::vector<size_t>> lcs(la.size() + 1, std::vector<size_t>(lb.size() + 1, 0));
        for (size_t i = la.size(); i-- > 0;)
            for (size_t j = lb.size(); j-- > 0;)
                lcs[i][j] = la[i] == lb[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        ASSERT_EQ(same, lcs[0][0]) << a << "|" << b;
    }
}

TEST(LineDiffTest, UnifiedHunks) {
    std::string a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n";
    std::string b = "1\n2\nthree\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n";
    EXPECT_EQ(LineDiff::unified(a, b, "old", "new"),
              "--- old\n+++ new\n"
              "@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n"
              "@@ -13,3 +13,4 @@\n 13\n 14\n 15\n+16\n");
    EXPECT_EQ(LineDiff::unified(a, a, "old", "new"), "");
    EXPECT_EQ(LineDiff::unified("", "x\n", "old", "new"), "--- old\n+++ new\n@@ -0,0 +1,1 @@\n+x\n");
}

} // namespace
} // namespace kestro
