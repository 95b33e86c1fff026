/*
 * Pins the menus as plain data: titles, actions, targets, keys and their order, without creating
 * widgets. Helpers turn a list of items into short text lines, so a whole menu is compared at once
 * and a failure shows the entry that moved. The same key strings are then checked in other roles:
 * which are bound to actions, which still act while the terminal has focus, and how they are shown
 * to the user. Menus made from data, such as recent files, drafts and themes, are tested through
 * their own builder functions.
 */
#include "model/DraftStore.h"
#include "settings/ThemePreset.h"
#include "window/MenuModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kestro::testing {
namespace {

using namespace kestro::menu;

// One line per entry: "title action accel", "-" for a separator, "title ▸" for a submenu.
std::vector<std::string> lines(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        // Separators and submenus are handled before titles with actions, since they are written
        // without an action.
        if (i.separator) {
            out.push_back("-");
        } else if (i.isSubmenu()) {
            // The entries of a submenu are not written out here. Tests that need them fetch the
            // submenu and call this function on it.
            out.push_back(i.title + " ▸");
        } else {
            // The detailed action includes the target after a double colon, as in
            // app.format::bold.
            std::string line = i.title + " " + i.detailedAction();
            // Just the first key is written, so a further key on an item would not show up in
            // these comparisons. An item without keys ends after its action.
            if (!i.accels.empty()) line += " " + i.accels.front();
            out.push_back(line);
        }
    }
    return out;
}

// Returns a reference into the given vector, so callers keep the menus in a variable; a temporary
// would leave it dangling. A reference cannot be null, so an unknown title throws, which fails the
// test with the title in the message.
const Menu& menuTitled(const std::vector<Menu>& menus, const std::string& title) {
    for (const auto& m : menus) {
        if (m.title == title) return m;
    }
    throw std::runtime_error("no menu " + title);
}

// Looks one level deep and passes over an ordinary item with the same title. The lifetime rule is
// that of menuTitled().
const Item& submenuTitled(const std::vector<Item>& items, const std::string& title) {
    for (const auto& i : items) {
        if (i.isSubmenu() && i.title == title) return i;
    }
    throw std::runtime_error("no submenu " + title);
}

TEST(MenuModel, TheMenuBarHasTheTopLevelMenusInOrder) {
    std::vector<std::string> titles;
    for (const auto& m : mainMenu()) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"文件", "编辑", "格式", "视图", "窗口", "帮助"}));
}

TEST(MenuModel, EachMenuListsItsItemsActionsAndKeysInOrder) {
    const auto menus = mainMenu();
    // The format menu is left to its own test. Submenus appear here as a single line each; the
    // fixed ones are compared further down.
    const std::map<std::string, std::vector<std::string>> expected{
        {"文件",
         {"新建 app.new <Primary>n", "-", "打开… app.open <Primary>o", "快速打开… app.quick-open <Primary>p",
          "打开文件夹… app.open-folder <Primary><Shift>o", "关闭工作区 app.close-workspace", "打开最近 ▸", "-", "保存 app.save <Primary>s",
          "另存为… app.save-as <Primary><Shift>s", "用编码重新打开 ▸", "从磁盘重新加载 app.reload-from-disk",
          "版本历史… app.version-history <Primary><Shift>h", "已删除的文件… app.deleted-files", "草稿箱 ▸",
          "-", "导出 ▸", "-", "在文件管理器中显示 app.reveal-active", "-", "关闭文档 app.close-document <Primary>w",
          "关闭窗口 app.close-window <Primary><Shift>w", "-", "退出 Kestro app.quit <Primary>q"}},
        {"编辑",
         {"撤销 app.undo <Primary>z", "重做 app.redo <Primary><Shift>z", "-", "剪切 app.cut <Primary>x",
          "拷贝 app.copy <Primary>c", "粘贴 app.paste <Primary>v", "全选 app.select-all <Primary>a", "-", "转换 ▸", "-",
          "查找 ▸", "-", "设置… app.settings <Primary>comma"}},
        {"视图",
         {"切换侧边栏 app.toggle-sidebar <Primary>backslash", "源码模式 app.toggle-source-mode <Primary>e",
          "集成终端 app.toggle-terminal <Primary>grave", "-", "放大 app.font-larger <Primary>plus",
          "缩小 app.font-smaller <Primary>minus", "实际大小 app.font-reset <Primary>0", "-", "主题 ▸", "-",
          "进入全屏 app.fullscreen F11"}},
        {"窗口", {"最小化 app.minimize <Primary>m", "缩放 app.zoom"}},
        {"帮助", {"检查更新… app.check-updates", "-", "Kestro 主页 app.website", "-", "关于 Kestro app.about"}},
    };
    for (const auto& [title, want] : expected) EXPECT_EQ(lines(menuTitled(menus, title).items), want) << title;

    const auto& edit = menuTitled(menus, "编辑").items;
    EXPECT_EQ(lines(submenuTitled(edit, "转换").submenu),
              (std::vector<std::string>{"转大写 app.transform::uppercase", "转小写 app.transform::lowercase"}));
    EXPECT_EQ(lines(submenuTitled(edit, "查找").submenu),
              (std::vector<std::string>{"查找… app.find <Primary>f", "查找下一个 app.find-next <Primary>g",
                                        "查找上一个 app.find-previous <Primary><Shift>g",
                                        "查找并替换… app.replace <Primary><Alt>f", "-",
                                        "在工作区中查找 app.find-in-workspace <Primary><Shift>f"}));
    const auto& file = menuTitled(menus, "文件").items;
    EXPECT_EQ(lines(submenuTitled(file, "导出").submenu),
              (std::vector<std::string>{"HTML… app.export-html", "PDF… app.export-pdf", "Word (.docx)… app.export-word",
                                        "Markdown… app.export-markdown", "EPUB… app.export-epub", "PNG 长图… app.export-png",
                                        "JPEG 长图… app.export-jpeg", "-", "微信公众号排版… app.export-wechat"}));
    // One label can name two encodings while the action carries a single target: "GB18030 / GBK"
    // reopens with gb18030.
    EXPECT_EQ(lines(submenuTitled(file, "用编码重新打开").submenu),
              (std::vector<std::string>{
                  "UTF-8 app.reopen-with-encoding::utf-8", "GB18030 / GBK app.reopen-with-encoding::gb18030",
                  "Big5 app.reopen-with-encoding::big5", "Shift_JIS app.reopen-with-encoding::shift_jis",
                  "EUC-KR app.reopen-with-encoding::euc-kr", "UTF-16 LE app.reopen-with-encoding::utf-16le",
                  "UTF-16 BE app.reopen-with-encoding::utf-16be", "Latin-1 app.reopen-with-encoding::latin1"}));
}

TEST(MenuModel, TheFormatMenuCarriesEveryFormatIdWithItsKey) {
    const auto menus = mainMenu();
    const auto& format = menuTitled(menus, "格式").items;
    // The text after the double colon is the format id, the same kind of id that EditorCommands
    // sees arrive in the page's format message. For the headings, the digit of the key equals the
    // level.
    EXPECT_EQ(lines(format),
              (std::vector<std::string>{
                  "命令面板… app.command-palette <Primary><Shift>p", "-", "粗体 app.format::bold <Primary>b",
                  "斜体 app.format::italic <Primary>i", "删除线 app.format::strike", "行内代码 app.format::code",
                  "链接… app.format::link <Primary>k", "图片… app.format::image", "-", "标题 1 app.format::h1 <Primary>1",
                  "标题 2 app.format::h2 <Primary>2", "标题 3 app.format::h3 <Primary>3", "标题 4 app.format::h4 <Primary>4",
                  "标题 5 app.format::h5 <Primary>5", "标题 6 app.format::h6 <Primary>6", "-",
                  "无序列表 app.format::bulletList", "有序列表 app.format::orderedList", "任务列表 app.format::taskList",
                  "引用 app.format::quote", "代码块 app.format::codeBlock", "分割线 app.format::hr", "表格 app.format::table",
                  "数学公式 ▸", "-", "清除格式 app.format::clearFormat"}));
    EXPECT_EQ(lines(submenuTitled(format, "数学公式").submenu),
              (std::vector<std::string>{"行内公式 app.format::inlineMath", "公式块 app.format::blockMath"}));
}

TEST(MenuModel, NoTwoActionsShareAKeyAndThePageKeepsItsEditingKeys) {
    std::map<std::string, std::string> owner;
    for (const auto& [action, accels] : boundAccelerators()) {
        for (const auto& accel : accels) {
            // emplace() leaves an existing entry alone. On a duplicate, fresh is false and it
            // points to the first owner, so the message can name both actions.
            auto [it, fresh] = owner.emplace(accel, action);
            EXPECT_TRUE(fresh) << accel << " is bound to " << it->second << " and " << action;
        }
    }
    // Undo, redo and the clipboard keys stay with the focused page.
    for (const char* key : {"<Primary>z", "<Primary><Shift>z", "<Primary>x", "<Primary>c", "<Primary>v", "<Primary>a"}) {
        // The edit menu test expects these keys beside their items, so they are displayed there
        // but must not be in the bound list. count() is used because operator[] would add the key.
        EXPECT_EQ(owner.count(key), 0u) << key;
    }
    // For a key that is not bound, operator[] gives an empty string, so the comparison fails
    // without throwing.
    EXPECT_EQ(owner["<Primary>w"], "app.close-document");
    EXPECT_EQ(owner["<Primary><Shift>w"], "app.close-window");
    EXPECT_EQ(owner["<Primary>b"], "app.format::bold");
    EXPECT_EQ(owner["F11"], "app.fullscreen");
}

TEST(MenuModel, ShellKeysStayInTheTerminal) {
    // True means the application acts on the key even in the terminal. Shift alone does not decide
    // it: with Ctrl+Shift, P and W go to the application while C and V stay.
    const std::vector<std::pair<std::string, bool>> cases{
        {"<Primary>grave", true},       {"<Primary>comma", true},      {"F11", true},
        {"<Primary><Shift>p", true},    {"<Primary><Shift>w", true},   {"<Primary><Shift>c", false},
        {"<Primary><Shift>v", false},   {"<Primary>backslash", false}, {"<Primary>q", false},
        {"<Primary><Alt>f", false},     {"<Primary>1", false},         {"<Primary>plus", false},
        {"<Control>w", false},          {"<Primary>0", false},
    };
    for (const auto& [accel, leaves] : cases) EXPECT_EQ(acceleratorLeavesTerminal(accel), leaves) << accel;
    // Plain Ctrl with a letter belongs to the shell, where Ctrl+C interrupts and Ctrl+D ends the
    // input.
    for (char key : std::string("cdwaekurlzbfnpo")) {
        EXPECT_FALSE(acceleratorLeavesTerminal(std::string("<Primary>") + key)) << key;
    }
    // Every key the menus bind with plain Ctrl, except Ctrl+` and Ctrl+,, reaches the shell.
    for (const auto& [action, accels] : boundAccelerators()) {
        for (const auto& accel : accels) {
            if (accel == "<Primary>grave" || accel == "<Primary>comma") continue;
            // rfind() with position 0 tests for a prefix. F11 has no <Primary> and is passed over,
            // while <Primary><Alt>f has no Shift and is therefore checked too.
            if (accel.rfind("<Primary>", 0) == 0 && accel.find("<Shift>") == std::string::npos) {
                EXPECT_FALSE(acceleratorLeavesTerminal(accel)) << action << " " << accel;
            }
        }
    }
}

TEST(MenuModel, KeyLabelsUseLinuxNames) {
    // The label has its own modifier order, Shift before Ctrl before Alt, whatever the order in
    // the key string. Key names become the sign they type, so plus gives "Ctrl++", and letters are
    // shown in upper case.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<Primary>backslash", "Ctrl+\\"}, {"<Primary>comma", "Ctrl+,"},     {"<Primary><Shift>p", "Shift+Ctrl+P"},
        {"<Primary>grave", "Ctrl+`"},      {"F11", "F11"},                   {"<Primary><Alt>f", "Ctrl+Alt+F"},
        {"<Primary>plus", "Ctrl++"},       {"<Primary>1", "Ctrl+1"},
    };
    for (const auto& [accel, label] : cases) EXPECT_EQ(acceleratorLabel(accel), label) << accel;
}

TEST(MenuModel, RecentFilesShowTheTenNewestThenClear) {
    std::vector<std::string> paths;
    // Two paths more than the menu shows, with the newest first.
    for (int i = 0; i < 12; ++i) paths.push_back("/home/u/docs/note" + std::to_string(i) + ".md");
    auto items = recentItems(paths);
    // That this equals the number of paths is a coincidence: ten files, a separator and the clear
    // item.
    ASSERT_EQ(items.size(), 12u);
    // The title is the last part of the path, and the action keeps the full path, so files with
    // equal names stay distinct.
    EXPECT_EQ(lines(items).front(), "note0.md app.open-recent::/home/u/docs/note0.md");
    EXPECT_EQ(items[9].title, "note9.md");
    EXPECT_TRUE(items[10].separator);
    EXPECT_EQ(lines(items).back(), "清空菜单 app.clear-recent");

    // Without files there is one placeholder line, with no separator and nothing to clear.
    EXPECT_EQ(lines(recentItems({})), (std::vector<std::string>{"无最近文件 app.menu-placeholder"}));
    // A slash at the end does not lead to an empty title.
    EXPECT_EQ(recentItems({"/home/u/folder/"}).front().title, "folder");
}

TEST(MenuModel, DraftsShowTheTenNewestWithOpenAndDelete) {
    EXPECT_EQ(lines(draftItems({})), (std::vector<std::string>{"暂无草稿 app.menu-placeholder"}));
    std::vector<Draft> drafts;
    // The first draft has no title, to bring out the substitute name checked below.
    for (int i = 0; i < 12; ++i) drafts.push_back(Draft{"ID-" + std::to_string(i), i == 0 ? "" : "Note " + std::to_string(i), "", 0});
    auto items = draftItems(drafts);
    // Ten entries and nothing after them: unlike the recent files, drafts get no clear item.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].title, "未命名");
    EXPECT_EQ(items[3].title, "Note 3");
    // Both actions carry the draft's id, not its title, so untitled drafts can still be told
    // apart.
    EXPECT_EQ(lines(items[3].submenu),
              (std::vector<std::string>{"打开 app.open-draft::ID-3", "删除… app.delete-draft::ID-3"}));
}

TEST(MenuModel, ThemeItemsFollowThePresetsAndTheCheckFollowsTheSettings) {
    auto items = themeItems();
    // Must hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(items.size(), ThemePreset::all().size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].title, ThemePreset::all()[i].name);
        EXPECT_EQ(items[i].detailedAction(), "app.theme-preset::" + ThemePreset::all()[i].id);
    }
    // With the "default" editor theme the mode decides, which reverses what applying the "dark"
    // preset stores. An unknown theme gives an empty id, so it matches none of the presets named
    // here.
    EXPECT_EQ(checkedThemePreset(ThemeMode::Dark, "default"), "dark");
    EXPECT_EQ(checkedThemePreset(ThemeMode::System, "xuanzhi"), "xuanzhi");
    EXPECT_EQ(checkedThemePreset(ThemeMode::Dark, "xuanzhi"), "xuanzhi");  // a reading theme in any mode
    EXPECT_EQ(checkedThemePreset(ThemeMode::Dark, "no-such-theme"), "");
}

TEST(MenuModel, TheToolbarStripAndItsFileMenu) {
    auto buttons = toolbarButtons();
    // Stops the test before the fixed indexes below could run past the end.
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].id, "file");
    EXPECT_EQ(buttons[0].accessibleLabel, "文件操作");
    EXPECT_EQ(buttons[0].tooltip, "新建 / 打开 / 保存 / 导出");
    EXPECT_EQ(buttons[0].action, "");  // opens its menu
    // The tooltip ends with the key's label, while the accessible label leaves the key out. The
    // doubled backslash is C++ escaping for a single one.
    EXPECT_EQ(buttons[1].tooltip, "切换侧边栏 (Ctrl+\\)");
    EXPECT_EQ(buttons[1].accessibleLabel, "侧边栏");
    EXPECT_EQ(buttons[1].action, "app.toggle-sidebar");
    EXPECT_EQ(buttons[2].tooltip, "偏好设置 (Ctrl+,)");
    EXPECT_EQ(buttons[2].accessibleLabel, "偏好设置");
    EXPECT_EQ(buttons[2].action, "app.settings");
    // By icon theme convention this suffix names a single-colour icon that can be recoloured to
    // suit light and dark themes.
    for (const auto& b : buttons) EXPECT_TRUE(b.icon.ends_with("-symbolic")) << b.icon;

    // A short selection with its own order, saving first, but with the same actions and keys as
    // the file menu.
    EXPECT_EQ(lines(toolbarFileMenu()), (std::vector<std::string>{"保存 app.save <Primary>s", "新建 app.new <Primary>n",
                                                                  "打开… app.open <Primary>o", "-", "导出 ▸"}));
    // Passing true selects the tighter set, 28 and 4 against 30 and 6.
    EXPECT_EQ(toolbarMetrics(true).buttonWidth, 28);
    EXPECT_EQ(toolbarMetrics(true).separatorMargin, 4);
    EXPECT_EQ(toolbarMetrics(false).buttonWidth, 30);
    EXPECT_EQ(toolbarMetrics(false).separatorMargin, 6);
}

} // namespace
} // namespace kestro::testing
