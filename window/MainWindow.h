#pragma once

#include "workflows/WindowView.h"

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Application;
class Window;
} // namespace Gtk

namespace kestro {

class AppSettings;
class DefaultsStore;
class HistoryStore;
class MainWindowController;

// The version history every window of the program shares (the settings
// window clears it through this too); made on first use.
std::shared_ptr<HistoryStore> sharedHistoryStore();

// The one main window on screen: a header bar with the document's title, the
// sidebar beside the editor page, the terminal under it. A thin view: every
// workflow lives in workflows/, assembled by MainWindowController.
class MainWindow final : public WindowView, public std::enable_shared_from_this<MainWindow> {
public:
    struct Options {
        std::shared_ptr<DefaultsStore> defaults;
        std::shared_ptr<AppSettings> settings;
        // Called when the window has closed for good.
        std::function<void()> onClosed;
    };

    static std::shared_ptr<MainWindow> create(Gtk::Application& app, Options options);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Gtk::Window& window();
    const std::shared_ptr<MainWindowController>& controller() const;

    // Called when a menu of the menu bar may be about to open (pointer over
    // it, F10), so the dynamic submenus can be brought up to date.
    std::function<void()> onMenusMayOpen;
    // "undo", "redo", "cut", "copy", "paste" or "select-all" for whatever has
    // the focus: the editor page, the terminal page or a text field.
    void editCommand(const std::string& command);
    void toggleFullscreen();
    // Ctrl+P and Shift+Ctrl+P: the pickers over the window.
    void showQuickOpen();
    void showCommandPalette();
    bool terminalHasFocus() const;
    // F6 and Shift+F6: the keyboard moves on to the next (previous) of the
    // shown panes: sidebar, editor, terminal.
    void focusNextPane(bool backwards = false);

    // WindowView
    void setTitle(const std::string& title, const std::string& subtitle, bool edited) override;
    void setDarkBackground(bool dark) override;
    void applyChromePalette(const Palette& palette) override;
    bool isTerminalVisible() const override;
    void setTerminalVisible(bool visible) override;
    void applyTerminalHeightDelta(double delta) override;
    void toggleSidebar() override;
    void focusEditor() override;
    void focusTerminal() override;
    void present() override;
    void close() override;

    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 780;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;
    static constexpr int sidebarMinWidth = 180;
    static constexpr int sidebarMaxWidth = 420;
    static constexpr int editorMinWidth = 420;
    static constexpr const char* sizeDefaultsKey = "KestroMainWindow";
    static constexpr const char* splitDefaultsKey = "KestroSplit";

private:
    MainWindow();
    void build(Gtk::Application& app, Options options);
    void pastePicture();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
