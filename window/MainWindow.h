#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Application;
class Window;
} // namespace Gtk

namespace kestro {

class DefaultsStore;
class GtkWebView;

// The one main window: sidebar on the left, editor page with its status strip
// on the right. Remembers its size between runs.
class MainWindow {
public:
    struct Options {
        std::shared_ptr<DefaultsStore> defaults;
        // Called when the editor page has announced "ready".
        std::function<void()> onEditorReady;
    };

    MainWindow(Gtk::Application& app, Options options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Gtk::Window& window();
    GtkWebView& editorWebView();
    void present();

    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 780;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 480;
    static constexpr int statusStripHeight = 24;
    static constexpr const char* sizeDefaultsKey = "kestro.mainWindow.size";

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
