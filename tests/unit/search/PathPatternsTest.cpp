/*
 * Checks path matching at three levels: one glob against one path, a comma-separated pattern list,
 * and ignore rules read line by line. The glob table yields one test per row, while the other two
 * tests build a single object and ask it about many paths. For lists and ignore rules, a slash
 * before or inside a pattern ties it to the root, and a bare name applies at any depth.
 */
#include "search/PathPatterns.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

struct GlobCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    std::string glob;
    std::string path;
    bool matches;
};

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, Matches) {
    EXPECT_EQ(globMatch(GetParam().glob, GetParam().path), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Glob,
    ::testing::Values(GlobCase{"StarInName", "*.md", "a.md", true},
                      GlobCase{"StarStaysInName", "*.md", "d/a.md", false},
                      GlobCase{"DoubleStarCrossesFolders", "docs/**", "docs/a/b.md", true},
                      GlobCase{"DoubleStarSlashMatchesNoFolder", "**/x.md", "x.md", true},
                      GlobCase{"DoubleStarInMiddle", "a/**/z", "a/b/c/z", true},
                      GlobCase{"QuestionIsOneCharacter", "?.md", "中.md", true},
                      GlobCase{"QuestionNotSlash", "a?b", "a/b", false},
                      GlobCase{"Class", "[a-c]x", "bx", true},
                      GlobCase{"NegatedClass", "[!a-c]x", "bx", false},
                      GlobCase{"UnclosedBracketIsLiteral", "[ab", "[ab", true},
                      GlobCase{"Escape", "\\*.md", "*.md", true}),
    [](const auto& info) { return info.param.name; });

TEST(PathPatterns, BareNamesAtAnyDepthSlashedFromTheRoot) {
    PathPatterns p(" node_modules , *.min.js,/build/, docs/** ");
    EXPECT_TRUE(p.matches("node_modules"));
    EXPECT_TRUE(p.matches("a/node_modules/x/y.js"));
    EXPECT_TRUE(p.matches("lib/app.min.js"));
    EXPECT_TRUE(p.matches("build/out.md"));
    EXPECT_FALSE(p.matches("src/build/out.md"));
    EXPECT_TRUE(p.matches("docs/a.md"));
    EXPECT_FALSE(p.matches("src/docs.md"));
    EXPECT_TRUE(PathPatterns("").empty());
    // Blank entries are dropped after trimming; kept as patterns, they would make the list count
    // as non-empty.
    EXPECT_TRUE(PathPatterns(" , ,").empty());
}

TEST(IgnoreRules, LastRuleDecidesAsInGit) {
    IgnoreRules rules("# comment\n*.log\n!keep.log\nbuild/\n/root-only.md\ndocs/*.tmp\n\\#hash\n");
    using V = IgnoreRules::Verdict;
    EXPECT_EQ(rules.check("x/app.log", false), V::ignored);
    // Both `*.log` and `!keep.log` match here, and the later line wins, so swapping them would
    // change the verdict.
    EXPECT_EQ(rules.check("x/keep.log", false), V::kept);
    EXPECT_EQ(rules.check("a/build", true), V::ignored);
    // The second argument says whether the path is a folder, which `build/` requires.
    EXPECT_EQ(rules.check("a/build", false), V::undecided);  // only folders
    EXPECT_EQ(rules.check("root-only.md", false), V::ignored);
    EXPECT_EQ(rules.check("sub/root-only.md", false), V::undecided);
    EXPECT_EQ(rules.check("docs/a.tmp", false), V::ignored);
    EXPECT_EQ(rules.check("docs/x/a.tmp", false), V::undecided);
    EXPECT_EQ(rules.check("#hash", false), V::ignored);
    EXPECT_EQ(rules.check("comment", false), V::undecided);
}

} // namespace
} // namespace kestro
