#pragma once

#include "settings/ThemeMode.h"

#include <optional>
#include <string>
#include <vector>

namespace kestro {

struct Draft;

// The menus, the toolbar strip and their keys as plain data: built and checked
// without a display, turned into Gio::Menu models by MenuBar.cpp.
namespace menu {

// One menu entry: an item, a separator or a submenu.
struct Item {
    std::string title;
    // "app.<name>"; empty for separators and submenus.
    std::string action;
    // The string the item passes to its action, if it passes one.
    std::optional<std::string> target;
    // GTK accelerators; the first is shown in the menu. Empty: no shortcut.
    std::vector<std::string> accels;
    // Keys shown in the menu but not bound by the application, because the
    // focused page handles them itself (undo, copy, paste …).
    bool accelShownOnly = false;
    bool separator = false;
    // Non-empty (or dynamic) for a submenu.
    std::vector<Item> submenu;
    // A submenu whose entries are filled at run time: "recent", "drafts".
    std::string dynamic;

    bool isSubmenu() const { return !submenu.empty() || !dynamic.empty(); }
    // "app.format::bold" for an item with a target.
    std::string detailedAction() const;
};

struct Menu {
    std::string title;
    std::vector<Item> items;
};

// An action for entries that show a state and do nothing ("无最近文件").
constexpr const char* placeholderAction = "app.menu-placeholder";
constexpr size_t maxRecentItems = 10;
constexpr size_t maxDraftItems = 10;

// The menu bar: "文件", "编辑", "格式", "视图", "窗口", "帮助".
std::vector<Menu> mainMenu();

// "打开最近": the 10 most recent paths, then "清空菜单"; "无最近文件" when empty.
std::vector<Item> recentItems(const std::vector<std::string>& paths);
// "草稿箱": the 10 newest drafts, each with "打开" and "删除…"; "暂无草稿" when empty.
std::vector<Item> draftItems(const std::vector<Draft>& drafts);
// "主题": one radio item per theme preset, in their order.
std::vector<Item> themeItems();
// The state of the "主题" radio group: the id of the preset the settings
// match, or "" (nothing checked) when none does.
std::string checkedThemePreset(ThemeMode theme, const std::string& editorTheme);
// "用编码重新打开": the eight encodings.
std::vector<Item> encodingItems();
// "导出".
std::vector<Item> exportItems();
// The toolbar's file menu: 保存, 新建, 打开…, separator, 导出 ▸.
std::vector<Item> toolbarFileMenu();

// Every accelerator the application binds, as (detailed action, accels).
std::vector<std::pair<std::string, std::vector<std::string>>> boundAccelerators();

// An accelerator in the words of a Linux menu: "<Primary>backslash" → "Ctrl+\".
std::string acceleratorLabel(const std::string& accel);

// Whether an application accelerator may still act while the terminal has
// the focus. Keys a shell uses (Ctrl+letter, Ctrl+\, Ctrl+digit …) belong to
// the shell; Shift+Ctrl+C/V are the terminal's copy and paste.
bool acceleratorLeavesTerminal(const std::string& accel);

// The toolbar strip in the header bar.
struct ToolbarButton {
    std::string id;            // "file", "sidebar", "settings"
    std::string icon;          // symbolic icon name
    std::string accessibleLabel;
    std::string tooltip;
    std::string action;        // empty for the file menu button
};
std::vector<ToolbarButton> toolbarButtons();

struct ToolbarMetrics {
    int spacing;               // between the strip's items
    int separatorMargin;       // on each side of a separator
    int buttonWidth;
    int buttonHeight;
};
// Below this window width the strip is compact.
constexpr int toolbarCompactBelowWidth = 900;
ToolbarMetrics toolbarMetrics(bool compact);

} // namespace menu
} // namespace kestro
