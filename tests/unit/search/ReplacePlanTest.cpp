/*
 * Runs the replace workflow on real files: search a temporary folder, build a plan from the
 * results, then apply it file by file. A plan holds edits that can be switched off one at a time,
 * and the new text is put together from those still included. Both building and applying compare
 * the file with what was searched, so the tests change files between these steps. Results are
 * compared as raw bytes, which also covers encoding marks and line endings.
 */
#include "search/ReplacePlan.h"

#include "SearchTestSupport.h"
#include "model/FileEngine.h"
#include "search/SearchError.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using test::runSearch;
using test::TempFolder;

class ReplacePlanTest : public ::testing::Test {
protected:
    // Searches and builds in one go, so the disk has no chance to change in between; a test that
    // needs such a change calls the two steps itself. The same open documents go to both, as
    // offsets found in unsaved text would not fit the file on disk.
    ReplacePlan plan(const SearchQuery& q, std::string_view replacement,
                     const std::unordered_map<std::string, std::string>& open = {}) {
        searched = runSearch(q, folder.path(), open).files;
        return ReplacePlan::build(q, searched, replacement, open);
    }
    static SearchQuery regex(std::string pattern) {
        SearchQuery q;
        q.pattern = std::move(pattern);
        q.regex = true;
        q.caseSensitive = true;
        return q;
    }
    TempFolder folder;
    std::vector<FileMatches> searched;
};

TEST_F(ReplacePlanTest, GroupsPerMatchAndUntickedMatchesStay) {
    folder.write("a.md", "mail ann@example and bob@test\r\nthen cy@z\r\n");
    // The braces keep the group number apart from what follows: `ann@example` has group 1 `ann`
    // and group 2 `example`, giving `example:ann`.
    ReplacePlan p = plan(regex("(\\w+)@(\\w+)"), "${2}:$1");
    ASSERT_EQ(p.files.size(), 1u);
    FileReplacement& file = p.files[0];
    ASSERT_EQ(file.edits.size(), 3u);
    EXPECT_EQ(file.edits[0].replacement, "example:ann");
    EXPECT_EQ(file.edits[2].line, 2u);
    file.edits[1].included = false;
    EXPECT_EQ(file.newText(), "mail example:ann and bob@test\r\nthen z:cy\r\n");
    EXPECT_EQ(ReplacePlan::applyToFile(file).outcome, ReplacePlan::Outcome::written);
    EXPECT_EQ(folder.read("a.md"), "mail example:ann and bob@test\r\nthen z:cy\r\n");
}

TEST_F(ReplacePlanTest, LiteralModeTakesTheReplacementAsTyped) {
    folder.write("a.md", "cost (x)\n");
    SearchQuery q;
    q.pattern = "(x)";
    // The replacement is five characters, `$1 \n` with a real backslash. Neither the group
    // reference nor the escape is expanded outside regex mode.
    ReplacePlan p = plan(q, "$1 \\n");
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].newText(), "cost $1 \\n\n");
}

TEST_F(ReplacePlanTest, InvalidReplacementIsAnError) {
    folder.write("a.md", "ab\n");
    try {
        // The pattern has one group, so `$3` refers to nothing and building the plan throws before
        // any file is touched.
        plan(regex("(a)b"), "$3");
        FAIL() << "no error";
    } catch (const SearchError& error) {
        EXPECT_EQ(error.kind(), SearchError::Kind::invalidReplacement);
        // `rfind` with position 0 tests for a prefix, leaving the detail after the colon open.
        EXPECT_EQ(error.description().rfind("替换文本无效：", 0), 0u);
    }
}

struct EncodingCase {
    std::string name;
    std::string encoding;
    std::string before;
    std::string after;
};

// Uses the parameter interface alone because ReplacePlanTest already derives from `Test`;
// `TestWithParam` would bring in a second `Test` base.
class ReplaceKeepsEncoding : public ReplacePlanTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ReplaceKeepsEncoding, WritesTheSameEncodingMarkAndLineEndings) {
    const EncodingCase& c = GetParam();
    folder.write("f.txt", FileEngine::encode(c.before, c.encoding));
    ReplacePlan p = plan(regex("旧版(\\d)"), "新版$1");
    ASSERT_EQ(p.files.size(), 1u);
    // The file carries no label, so this encoding was worked out from its bytes.
    EXPECT_EQ(p.files[0].encoding, c.encoding);
    EXPECT_EQ(ReplacePlan::applyToFile(p.files[0]).outcome, ReplacePlan::Outcome::written);
    EXPECT_EQ(folder.read("f.txt"), FileEngine::encode(c.after, c.encoding));
}

INSTANTIATE_TEST_SUITE_P(
    Replace, ReplaceKeepsEncoding,
    ::testing::Values(
        EncodingCase{"Gb18030Crlf", "gb18030", "第一章旧版1说明\r\n这是中文文本旧版2\r\n", "第一章新版1说明\r\n这是中文文本新版2\r\n"},
        EncodingCase{"ShiftJis", "shift_jis", "これは旧版1です。\nテキストです。\n", "これは新版1です。\nテキストです。\n"},
        EncodingCase{"Utf8WithMarkAndCr", "utf-8-bom", "a旧版1\rb\r\n", "a新版1\rb\r\n"},
        EncodingCase{"Utf16le", "utf-16le", "x旧版7\r\n", "x新版7\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReplacePlanTest, FileChangedOnDiskIsNeverOverwritten) {
    folder.write("a.md", "old\n");
    folder.write("b.md", "old\n");
    SearchQuery q;
    q.pattern = "old";
    searched = runSearch(q, folder.path()).files;
    ASSERT_EQ(searched.size(), 2u);

    // Changed between the search and the plan: left out, reported.
    folder.write("a.md", "old and changed\n");
    // The changed text still contains `old`, but the file is skipped as a whole instead of being
    // matched again.
    ReplacePlan p = ReplacePlan::build(q, searched, "new");
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_EQ(p.skipped[0].relativePath, "a.md");
    ASSERT_EQ(p.files.size(), 1u);

    // Changed between the plan and writing: refused.
    folder.write("b.md", "old, edited elsewhere\n");
    const auto applied = ReplacePlan::applyToFile(p.files[0]);
    EXPECT_EQ(applied.outcome, ReplacePlan::Outcome::changedOnDisk);
    EXPECT_EQ(applied.message, "“b.md”在搜索后已被修改，未替换");
    EXPECT_EQ(folder.read("b.md"), "old, edited elsewhere\n");
}

TEST_F(ReplacePlanTest, OpenDocumentsGetNewTextButAreNotWritten) {
    folder.write("open.md", "old on disk\n");
    // Open documents are keyed by full path, not by the relative path that results show.
    std::unordered_map<std::string, std::string> open{{folder.file("open.md"), "unsaved old, old\n"}};
    SearchQuery q;
    q.pattern = "old";
    ReplacePlan p = plan(q, "new", open);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_TRUE(p.files[0].openDocument);
    EXPECT_EQ(p.files[0].newText(), "unsaved new, new\n");
    // Text of an open document is handed over through `newText()`; writing it here would put
    // unsaved changes on disk, so applying fails and the file keeps its content.
    EXPECT_EQ(ReplacePlan::applyToFile(p.files[0]).outcome, ReplacePlan::Outcome::failed);
    EXPECT_EQ(folder.read("open.md"), "old on disk\n");
}

TEST_F(ReplacePlanTest, RefusesTextTheEncodingCannotHold) {
    const std::string original = FileEngine::encode("これは旧版1です。\nテキストです。\n", "shift_jis");
    folder.write("f.txt", original);
    ReplacePlan p = plan(regex("旧版"), "们");  // not in Shift_JIS
    ASSERT_EQ(p.files.size(), 1u);
    const auto applied = ReplacePlan::applyToFile(p.files[0]);
    EXPECT_EQ(applied.outcome, ReplacePlan::Outcome::failed);
    // The text must be encoded before the file is opened for writing, otherwise a failed
    // conversion would leave it cut short or half replaced.
    EXPECT_EQ(folder.read("f.txt"), original);
}

} // namespace
} // namespace kestro
