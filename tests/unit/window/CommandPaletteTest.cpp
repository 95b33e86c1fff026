/*
 * Runs the command palette on the application's own main menu, so renaming or moving a menu item
 * can change the results expected here. paletteCommands() flattens the menus into a list,
 * CommandPalette ranks that list for a query, and choose() hands the picked command to the
 * callback. choose() takes a row index and no query, so it refers to the rows produced by the
 * preceding rows() call.
 */
#include "window/CommandPalette.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro {
namespace {

// The result points into the given vector, so that vector must outlive it and stay unchanged; null
// means not found. Leaving out the target matches commands that have none: "app.format" alone does
// not find the bold command.
const PaletteCommand* find(const std::vector<PaletteCommand>& commands, const std::string& action,
                           std::optional<std::string> target = std::nullopt) {
    auto it = std::find_if(commands.begin(), commands.end(),
                           [&](const PaletteCommand& c) { return c.action == action && c.target == target; });
    return it == commands.end() ? nullptr : &*it;
}

TEST(CommandPalette, FlattensTheMenusWithTheirPathsAndKeys) {
    const auto commands = paletteCommands(menu::mainMenu());
    const auto* pdf = find(commands, "app.export-pdf");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->title, "PDF…");
    // The path names the menus above the item and leaves out the item's own title.
    EXPECT_EQ(pdf->menuPath, (std::vector<std::string>{"文件", "导出"}));
    const auto* saveAs = find(commands, "app.save-as");
    ASSERT_TRUE(saveAs);
    EXPECT_EQ(saveAs->keys, "Shift+Ctrl+S");
    const auto* bold = find(commands, "app.format", "bold");
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->keys, "Ctrl+B");
    const auto* math = find(commands, "app.format", "blockMath");
    ASSERT_TRUE(math);
    EXPECT_EQ(math->menuPath, (std::vector<std::string>{"格式", "数学公式"}));
    // The editor commands without a menu item are here too.
    EXPECT_TRUE(find(commands, "app.toggle-typewriter"));
    for (const auto& c : commands) {
        EXPECT_FALSE(c.title.empty());
        EXPECT_NE(c.action, menu::placeholderAction);
        EXPECT_NE(c.action, "app.command-palette");
        // Recent files and drafts are quick open's.
        EXPECT_NE(c.action, "app.open-recent");
        EXPECT_NE(c.action, "app.open-draft");
    }
}

struct PaletteCase {
    // Becomes the suffix of the test's name, where GoogleTest wants plain ASCII letters and
    // digits, so the Chinese query cannot serve for it.
    std::string name;
    std::string query;
    std::string firstAction;
    std::optional<std::string> firstTarget;
};

class PaletteRanking : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteRanking, BestCommandFirst) {
    const auto& c = GetParam();
    std::vector<PaletteCommand> ran;
    // The callback records into ran by reference, so ran is declared first and outlives the
    // palette.
    CommandPalette palette(paletteCommands(menu::mainMenu()), [&](const PaletteCommand& cmd) { ran.push_back(cmd); });
    // This call also fixes which rows choose(0) picks from.
    ASSERT_FALSE(palette.rows(c.query, 100).empty());
    palette.choose(0);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].action, c.firstAction);
    EXPECT_EQ(ran[0].target, c.firstTarget);
}

// Each query reaches its command another way: jcgx takes the pinyin initials of 检查更新, 导出pdf spans
// the menu path and the title, and gbk hits the second half of "GB18030 / GBK", whose target is
// gb18030.
INSTANTIATE_TEST_SUITE_P(
    Commands, PaletteRanking,
    ::testing::Values(PaletteCase{"ChineseTitle", "另存", "app.save-as", std::nullopt},
                      PaletteCase{"PinyinInitials", "jcgx", "app.check-updates", std::nullopt},
                      PaletteCase{"WithATarget", "粗体", "app.format", "bold"},
                      PaletteCase{"ThroughTheMenuPath", "导出pdf", "app.export-pdf", std::nullopt},
                      PaletteCase{"ASlashInATitle", "gbk", "app.reopen-with-encoding", "gb18030"},
                      PaletteCase{"PageOnlyCommand", "打字机", "app.toggle-typewriter", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(CommandPalette, MatchesFallOnTheShownTitleAndMenuPath) {
    // An empty callback will do because nothing is chosen in this test.
    CommandPalette palette(paletteCommands(menu::mainMenu()), {});
    auto rows = palette.rows("导出pdf", 5);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].title, "PDF…");
    EXPECT_EQ(rows[0].detail, "文件 › 导出");
    EXPECT_EQ(rows[0].titleMatches, (std::vector<uint32_t>{0, 1, 2}));
    // Each matched character is given by the offset of its first byte. 导 starts at 11 and takes
    // three bytes in UTF-8, so 出 starts at 14.
    EXPECT_EQ(rows[0].detailMatches, (std::vector<uint32_t>{11, 14}));  // "文件 › " is 11 bytes

    // An empty query filters nothing out. The limit of 1000 exceeds the number of commands, while
    // the limit of 3 below cuts the list.
    rows = palette.rows("", 1000);
    EXPECT_EQ(rows.size(), paletteCommands(menu::mainMenu()).size());
    EXPECT_EQ(rows[0].title, "新建");  // menu order
    EXPECT_EQ(rows[0].hint, "Ctrl+N");
    EXPECT_EQ(palette.rows("", 3).size(), 3u);
}

} // namespace
} // namespace kestro
