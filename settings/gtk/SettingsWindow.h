#pragma once

#include <memory>

namespace Gtk {
class Window;
}

namespace kestro {

class AppSettings;
class SettingsWindowController;

// The preferences window on screen: libadwaita groups of rows over a
// SettingsWindowController. Built once and shown again on every request;
// closing only hides it.
class SettingsWindow {
public:
    explicit SettingsWindow(std::shared_ptr<AppSettings> settings);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Reloads the controls from the settings, then presents the window.
    void showWindow(Gtk::Window* parent);

    SettingsWindowController& controller();

    static constexpr const char* title = "Kestro 设置";

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
