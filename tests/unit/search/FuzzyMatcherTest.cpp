#include "search/FuzzyMatcher.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct RankCase {
    std::string name;
    std::string query;
    std::vector<std::string> expectedOrder;  // every path, best first; the matcher gets them reversed
};

class FuzzyRanking : public ::testing::TestWithParam<RankCase> {};

TEST_P(FuzzyRanking, RanksInThisOrder) {
    const RankCase& c = GetParam();
    FuzzyMatcher matcher;
    matcher.setPaths(std::vector<std::string>(c.expectedOrder.rbegin(), c.expectedOrder.rend()));
    std::vector<std::string> got;
    for (const auto& m : matcher.rank(c.query)) got.push_back(matcher.paths()[m.index]);
    EXPECT_EQ(got, c.expectedOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Quick, FuzzyRanking,
    ::testing::Values(
        RankCase{"ConsecutiveBeatsScattered", "abc", {"xabcx.md", "xaxbxcx.md"}},
        RankCase{"WordStartsBeatMiddles", "fb", {"foo_bar.md", "afxbx.md"}},
        RankCase{"CamelHumps", "fb", {"FooBar.md", "fubar.md"}},
        RankCase{"FileNameOverFolder", "read", {"docs/readme.md", "readme/docs.md"}},
        RankCase{"NameMatchEvenWhenAFolderMatchesFirst", "note", {"a/b/notes.md", "nested/other/thing.md"}},
        RankCase{"AsciiCaseIgnored", "README", {"README.md", "docs/readme_old.md"}},
        RankCase{"CjkByCharacter", "中文", {"中文笔记.md", "中国文化.md"}},
        RankCase{"PinyinInitials", "bj", {"笔记.md", "docs/b_j.txt"}},
        RankCase{"ShorterWinsTies", "ab", {"ab.md", "ab.mdx"}},
        RankCase{"NoMatchNoResult", "zzq", {}}),
    [](const auto& info) { return info.param.name; });

TEST(FuzzyMatcher, NoMatchingPathsAreLeftOut) {
    FuzzyMatcher matcher;
    matcher.setPaths({"alpha.md", "beta.md", "gamma.md"});
    ASSERT_EQ(matcher.rank("mm").size(), 1u);
    EXPECT_EQ(matcher.rank("mm")[0].index, 2u);
}

TEST(FuzzyMatcher, PositionsAreByteOffsetsOfTheMatchedCharacters) {
    auto m = FuzzyMatcher::score("fb", "x/foo_bar.md");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->positions, (std::vector<uint32_t>{2, 6}));
    m = FuzzyMatcher::score("bj", "文档/笔记.md");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->positions, (std::vector<uint32_t>{7, 10}));
    EXPECT_FALSE(FuzzyMatcher::score("xyz", "abc.md"));
}

TEST(FuzzyMatcher, BonusLiftsOpenAndRecentDocuments) {
    FuzzyMatcher matcher;
    matcher.setPaths({"a/note.md", "b/note.md", "c/other.md"});
    matcher.setBonus("b/note.md", 30);
    auto ranked = matcher.rank("note");
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].index, 1u);
    auto all = matcher.rank("");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].index, 1u);
    matcher.clearBonuses();
    EXPECT_EQ(matcher.rank("note")[0].index, 0u);
}

TEST(FuzzyMatcher, TypingOnGivesWhatAFreshQueryGives) {
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i)
        paths.push_back("dir" + std::to_string(i % 7) + "/note_" + std::to_string(i) + (i % 3 ? ".md" : ".txt"));
    FuzzyMatcher typing;
    typing.setPaths(paths);
    for (std::string q : {"n", "no", "not", "note", "note1", "note", "nt"}) {
        FuzzyMatcher fresh;
        fresh.setPaths(paths);
        auto a = typing.rank(q, 1000);
        auto b = fresh.rank(q, 1000);
        ASSERT_EQ(a.size(), b.size()) << q;
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].index, b[i].index) << q;
    }
}

} // namespace
} // namespace kestro
