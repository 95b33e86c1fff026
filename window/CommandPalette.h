#pragma once

#include "window/MenuModel.h"
#include "workflows/QuickPicker.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

// One command of the palette: a menu item with the menus it sits in.
struct PaletteCommand {
    std::string title;
    std::vector<std::string> menuPath;  // {"文件", "导出"}
    std::string action;                 // "app.export-pdf"
    std::optional<std::string> target;
    std::string keys;                   // "Shift+Ctrl+S", as the menu shows it

    bool operator==(const PaletteCommand&) const = default;
};

// Every command of the menus, in menu order: separators, placeholders, the
// submenus filled at run time and the palette itself left out; plus the
// editor commands no menu has (typewriter mode).
std::vector<PaletteCommand> paletteCommands(const std::vector<menu::Menu>& menus);

// The command palette (Shift+Ctrl+P): ranks the commands by title and menu
// path with the fuzzy matcher, the title counting as a file name does.
class CommandPalette final : public PickerSource {
public:
    using Run = std::function<void(const PaletteCommand&)>;
    CommandPalette(std::vector<PaletteCommand> commands, Run run);

    std::string placeholder() const override { return "输入命令名称"; }
    std::string accessibleName() const override { return "命令面板"; }
    std::vector<PickerRow> rows(std::string_view query, size_t limit) override;
    void choose(size_t row) override;

    // The string a command is matched against: its menus and title joined by '/'.
    static std::string matchKey(const PaletteCommand& command);

private:
    std::vector<PaletteCommand> commands_;
    std::vector<std::string> keys_;
    std::vector<size_t> shown_;
    Run run_;
};

} // namespace kestro
