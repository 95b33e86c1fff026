/*
 * Builds the menus, the toolbar strip and their shortcuts as plain values. Small helpers each fill
 * one shape of Item, and the public functions combine them into lists. mainMenu() is the source
 * for shortcuts: boundAccelerators() walks its tree, so a key that stands only in another list is
 * not bound. The two dynamic submenus carry just a source name there, while recentItems() and
 * draftItems() build entries from the data they are given. Nothing is kept between calls except
 * constant tables.
 */
#include "window/MenuModel.h"

#include "model/DraftStore.h"
#include "settings/ThemePreset.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kestro::menu {

namespace {

Item item(std::string title, std::string action, std::vector<std::string> accels = {}) {
    Item i;
    i.title = std::move(title);
    i.action = std::move(action);
    i.accels = std::move(accels);
    return i;
}

Item targeted(std::string title, std::string action, std::string target, std::vector<std::string> accels = {}) {
    Item i = item(std::move(title), std::move(action), std::move(accels));
    i.target = std::move(target);
    return i;
}

Item shownOnly(std::string title, std::string action, std::string accel) {
    Item i = item(std::move(title), std::move(action), {std::move(accel)});
    i.accelShownOnly = true;
    return i;
}

Item separator() {
    Item i;
    i.separator = true;
    return i;
}

// Action and accels stay empty, so boundAccelerators() takes nothing from this entry itself, only
// from its children. With an empty list isSubmenu() would be false.
Item submenu(std::string title, std::vector<Item> items) {
    Item i;
    i.title = std::move(title);
    i.submenu = std::move(items);
    return i;
}

// Only the source name is set, which is enough to make isSubmenu() true. The entry list stays
// empty, so boundAccelerators() finds nothing to walk here.
Item dynamicSubmenu(std::string title, std::string source) {
    Item i;
    i.title = std::move(title);
    i.dynamic = std::move(source);
    return i;
}

Item placeholder(std::string title) { return item(std::move(title), placeholderAction); }

// Entries made here share the action app.format and differ by id, which becomes the target.
// Detailed names such as app.format::bold and app.format::h1 are therefore distinct, and each can
// have its own shortcut.
Item format(std::string title, std::string id, std::vector<std::string> accels = {}) {
    return targeted(std::move(title), "app.format", std::move(id), std::move(accels));
}

// Trailing slashes go first, otherwise a folder path would give an empty title: "/home/notes/"
// becomes "/home/notes" and then "notes". The size test also keeps back() off an empty string. A
// path without a slash comes back whole.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

std::string Item::detailedAction() const {
    if (!target) return action;
    return action + "::" + *target;
}

std::vector<Item> exportItems() {
    return {
        item("HTML…", "app.export-html"),
        item("PDF…", "app.export-pdf"),
        item("Word (.docx)…", "app.export-word"),
        item("Markdown…", "app.export-markdown"),
        item("EPUB…", "app.export-epub"),
        item("PNG 长图…", "app.export-png"),
        item("JPEG 长图…", "app.export-jpeg"),
        separator(),
        item("微信公众号排版…", "app.export-wechat"),
    };
}

std::vector<Item> encodingItems() {
    static const std::pair<const char*, const char*> encodings[] = {
        {"UTF-8", "utf-8"},         {"GB18030 / GBK", "gb18030"}, {"Big5", "big5"},
        {"Shift_JIS", "shift_jis"}, {"EUC-KR", "euc-kr"},         {"UTF-16 LE", "utf-16le"},
        {"UTF-16 BE", "utf-16be"},  {"Latin-1", "latin1"},
    };
    std::vector<Item> out;
    for (const auto& [title, name] : encodings) out.push_back(targeted(title, "app.reopen-with-encoding", name));
    return out;
}

// The target is preset.id, the same value checkedThemePreset() returns. A radio item is checked
// when the action's state equals its target, so the two must keep using the same id.
std::vector<Item> themeItems() {
    std::vector<Item> out;
    for (const auto& preset : ThemePreset::all()) out.push_back(targeted(preset.name, "app.theme-preset", preset.id));
    return out;
}

std::string checkedThemePreset(ThemeMode theme, const std::string& editorTheme) {
    const ThemePreset* preset = ThemePreset::matching(theme, editorTheme);
    return preset ? preset->id : std::string();
}

// The paths are cut at maxRecentItems without sorting, so the caller has to pass the newest first.
// Twelve paths give ten entries plus the separator and "清空菜单". The title is only the last
// component, but the target is the full path, so files of the same name in different folders stay
// distinct.
std::vector<Item> recentItems(const std::vector<std::string>& paths) {
    if (paths.empty()) return {placeholder("无最近文件")};
    std::vector<Item> out;
    for (size_t i = 0; i < paths.size() && i < maxRecentItems; ++i) {
        out.push_back(targeted(lastComponent(paths[i]), "app.open-recent", paths[i]));
    }
    out.push_back(separator());
    out.push_back(item("清空菜单", "app.clear-recent"));
    return out;
}

// Each draft becomes a submenu whose two entries carry the same id and differ in the action. The
// order is the caller's: the first ten drafts given are the ones shown.
std::vector<Item> draftItems(const std::vector<Draft>& drafts) {
    if (drafts.empty()) return {placeholder("暂无草稿")};
    std::vector<Item> out;
    for (size_t i = 0; i < drafts.size() && i < maxDraftItems; ++i) {
        const auto& d = drafts[i];
        out.push_back(submenu(d.title.empty() ? "未命名" : d.title,
                              {targeted("打开", "app.open-draft", d.id), targeted("删除…", "app.delete-draft", d.id)}));
    }
    return out;
}

// The keys here are only for display, since boundAccelerators() does not read this menu. They
// repeat those in mainMenu() and have to change together with them, or the toolbar would show an
// outdated key.
std::vector<Item> toolbarFileMenu() {
    return {
        item("保存", "app.save", {"<Primary>s"}),
        item("新建", "app.new", {"<Primary>n"}),
        item("打开…", "app.open", {"<Primary>o"}),
        separator(),
        submenu("导出", exportItems()),
    };
}

std::vector<Menu> mainMenu() {
    std::vector<Menu> menus;
    menus.push_back({"文件",
                     {
                         item("新建", "app.new", {"<Primary>n"}),
                         separator(),
                         item("打开…", "app.open", {"<Primary>o"}),
                         item("快速打开…", "app.quick-open", {"<Primary>p"}),
                         item("打开文件夹…", "app.open-folder", {"<Primary><Shift>o"}),
                         item("关闭工作区", "app.close-workspace"),
                         dynamicSubmenu("打开最近", "recent"),
                         separator(),
                         item("保存", "app.save", {"<Primary>s"}),
                         item("另存为…", "app.save-as", {"<Primary><Shift>s"}),
                         submenu("用编码重新打开", encodingItems()),
                         item("从磁盘重新加载", "app.reload-from-disk"),
                         item("版本历史…", "app.version-history", {"<Primary><Shift>h"}),
                         item("已删除的文件…", "app.deleted-files"),
                         dynamicSubmenu("草稿箱", "drafts"),
                         separator(),
                         submenu("导出", exportItems()),
                         separator(),
                         item("在文件管理器中显示", "app.reveal-active"),
                         separator(),
                         item("关闭文档", "app.close-document", {"<Primary>w"}),
                         item("关闭窗口", "app.close-window", {"<Primary><Shift>w"}),
                         separator(),
                         item("退出 Kestro", "app.quit", {"<Primary>q"}),
                     }});
    menus.push_back({"编辑",
                     {
                         shownOnly("撤销", "app.undo", "<Primary>z"),
                         shownOnly("重做", "app.redo", "<Primary><Shift>z"),
                         separator(),
                         shownOnly("剪切", "app.cut", "<Primary>x"),
                         shownOnly("拷贝", "app.copy", "<Primary>c"),
                         shownOnly("粘贴", "app.paste", "<Primary>v"),
                         shownOnly("全选", "app.select-all", "<Primary>a"),
                         separator(),
                         submenu("转换", {targeted("转大写", "app.transform", "uppercase"),
                                          targeted("转小写", "app.transform", "lowercase")}),
                         separator(),
                         submenu("查找", {item("查找…", "app.find", {"<Primary>f"}),
                                          item("查找下一个", "app.find-next", {"<Primary>g"}),
                                          item("查找上一个", "app.find-previous", {"<Primary><Shift>g"}),
                                          item("查找并替换…", "app.replace", {"<Primary><Alt>f"}),
                                          separator(),
                                          item("在工作区中查找", "app.find-in-workspace", {"<Primary><Shift>f"})}),
                         separator(),
                         item("设置…", "app.settings", {"<Primary>comma"}),
                     }});
    std::vector<Item> formats{
        item("命令面板…", "app.command-palette", {"<Primary><Shift>p"}),
        separator(),
        format("粗体", "bold", {"<Primary>b"}),
        format("斜体", "italic", {"<Primary>i"}),
        format("删除线", "strike"),
        format("行内代码", "code"),
        format("链接…", "link", {"<Primary>k"}),
        format("图片…", "image"),
        separator(),
    };
    // Level 2 gives the title "标题 2", the target "h2" and the key <Primary>2. The loop takes the
    // digits 1 to 6; <Primary>0 already belongs to "实际大小" in the view menu.
    for (int level = 1; level <= 6; ++level) {
        const std::string n = std::to_string(level);
        formats.push_back(format("标题 " + n, "h" + n, {"<Primary>" + n}));
    }
    // The temporary vector holds items that can be moved from, and it lives until the loop ends.
    // Looping over the braced list directly would give const items, and the move would become a
    // copy.
    for (auto& i : std::vector<Item>{
             separator(),
             format("无序列表", "bulletList"),
             format("有序列表", "orderedList"),
             format("任务列表", "taskList"),
             format("引用", "quote"),
             format("代码块", "codeBlock"),
             format("分割线", "hr"),
             format("表格", "table"),
             submenu("数学公式", {format("行内公式", "inlineMath"), format("公式块", "blockMath")}),
             separator(),
             format("清除格式", "clearFormat"),
         }) {
        formats.push_back(std::move(i));
    }
    menus.push_back({"格式", std::move(formats)});
    menus.push_back({"视图",
                     {
                         item("切换侧边栏", "app.toggle-sidebar", {"<Primary>backslash"}),
                         item("源码模式", "app.toggle-source-mode", {"<Primary>e"}),
                         item("集成终端", "app.toggle-terminal", {"<Primary>grave"}),
                         separator(),
                         item("放大", "app.font-larger", {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add"}),
                         item("缩小", "app.font-smaller", {"<Primary>minus", "<Primary>KP_Subtract"}),
                         item("实际大小", "app.font-reset", {"<Primary>0", "<Primary>KP_0"}),
                         separator(),
                         submenu("主题", themeItems()),
                         separator(),
                         item("进入全屏", "app.fullscreen", {"F11"}),
                     }});
    menus.push_back({"窗口",
                     {
                         item("最小化", "app.minimize", {"<Primary>m"}),
                         item("缩放", "app.zoom"),
                     }});
    menus.push_back({"帮助",
                     {
                         item("检查更新…", "app.check-updates"),
                         separator(),
                         item("Kestro 主页", "app.website"),
                         separator(),
                         item("关于 Kestro", "app.about"),
                     }});
    return menus;
}

std::vector<std::pair<std::string, std::vector<std::string>>> boundAccelerators() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::map<std::string, size_t> seen;
    // A lambda cannot name itself, so it is passed in as self. Children are visited before the
    // skip test, because a submenu entry has no accels and would otherwise be skipped together
    // with its whole subtree.
    auto visit = [&](auto& self, const std::vector<Item>& items) -> void {
        for (const auto& i : items) {
            if (!i.submenu.empty()) self(self, i.submenu);
            if (i.accels.empty() || i.accelShownOnly || i.action.empty()) continue;
            const std::string name = i.detailedAction();
            // The first entry for a detailed action wins; a later one with the same name is
            // dropped, even if its accels differ.
            if (seen.count(name)) continue;
            seen[name] = out.size();
            out.emplace_back(name, i.accels);
        }
    };
    for (const auto& m : mainMenu()) visit(visit, m.items);
    return out;
}

// Strips the leading <…> parts one by one, then names the key that is left. "<Primary><Shift>z"
// sets ctrl and shift, leaves "z" and gives "Shift+Ctrl+Z"; "F11" comes back unchanged.
std::string acceleratorLabel(const std::string& accel) {
    bool shift = false, ctrl = false, alt = false;
    std::string rest = accel;
    while (!rest.empty() && rest.front() == '<') {
        const auto close = rest.find('>');
        // An unclosed bracket has to end the loop: npos + 1 wraps to 0, so rest would stay the
        // same and never run out.
        if (close == std::string::npos) break;
        std::string mod = rest.substr(1, close - 1);
        // Modifiers match in either case. The unsigned char parameter is needed because
        // std::tolower is undefined for negative values other than EOF.
        std::transform(mod.begin(), mod.end(), mod.begin(), [](unsigned char c) { return std::tolower(c); });
        if (mod == "shift") shift = true;
        else if (mod == "primary" || mod == "control" || mod == "ctrl") ctrl = true;
        else if (mod == "alt" || mod == "mod1") alt = true;
        rest = rest.substr(close + 1);
    }
    static const std::map<std::string, std::string> names{
        {"backslash", "\\"}, {"grave", "`"},  {"comma", ","},      {"period", "."}, {"plus", "+"},
        {"equal", "="},      {"minus", "-"},  {"slash", "/"},      {"space", "Space"}, {"Return", "Enter"},
        {"Escape", "Esc"},   {"KP_Add", "+"}, {"KP_Subtract", "-"}, {"KP_0", "0"},
    };
    std::string key;
    // Key names are matched in their exact case. Number pad keys read like their main-block twins,
    // so KP_0 becomes "0". A single letter is upper-cased, and a longer name without an entry
    // stays as it is.
    if (auto it = names.find(rest); it != names.end()) {
        key = it->second;
    } else if (rest.size() == 1) {
        key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
    } else {
        key = rest;
    }
    // The order is fixed, so "<Shift><Primary>z" and "<Primary><Shift>z" give the same label.
    std::string out;
    if (shift) out += "Shift+";
    if (ctrl) out += "Ctrl+";
    if (alt) out += "Alt+";
    return out + key;
}

// The order of the tests counts: neither Ctrl nor Alt first, then Alt, then Shift, so the last
// line sees only plain Ctrl. F11 gives true, <Primary><Alt>f false, <Primary><Shift>p true,
// <Primary><Shift>c false and <Primary>b false.
bool acceleratorLeavesTerminal(const std::string& accel) {
    const bool ctrl = accel.find("<Primary>") != std::string::npos || accel.find("<Control>") != std::string::npos ||
                      accel.find("<Ctrl>") != std::string::npos;
    const bool shift = accel.find("<Shift>") != std::string::npos;
    const bool alt = accel.find("<Alt>") != std::string::npos;
    const std::string key = accel.substr(accel.rfind('>') == std::string::npos ? 0 : accel.rfind('>') + 1);
    // Function keys and the like: no shell line editing depends on them.
    if (!ctrl && !alt) return key.size() > 1 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]));
    if (alt) return false;  // Meta sequences belong to the shell
    if (shift) {
        // The terminal's own copy and paste.
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower != "c" && lower != "v";
    }
    // Plain Ctrl: only the keys no shell or terminal program uses.
    return key == "grave" || key == "comma";
}

// The sidebar tooltip ends in "(Ctrl+\)", made by acceleratorLabel(). The accelerators are written
// out again here, so they must follow any change to the bindings in mainMenu().
std::vector<ToolbarButton> toolbarButtons() {
    return {
        {"file", "folder-symbolic", "文件操作", "新建 / 打开 / 保存 / 导出", ""},
        {"sidebar", "sidebar-show-symbolic", "侧边栏", "切换侧边栏 (" + acceleratorLabel("<Primary>backslash") + ")",
         "app.toggle-sidebar"},
        {"settings", "emblem-system-symbolic", "偏好设置", "偏好设置 (" + acceleratorLabel("<Primary>comma") + ")",
         "app.settings"},
    };
}

// Compact mode cuts spacing from 2 to 1, separator margin from 6 to 4 and button width from 30 to
// 28; the height is 28 in both.
ToolbarMetrics toolbarMetrics(bool compact) {
    return compact ? ToolbarMetrics{1, 4, 28, 28} : ToolbarMetrics{2, 6, 30, 28};
}

} // namespace menu
