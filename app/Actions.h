#pragma once

#include "workflows/MainWindowController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace kestro {

class AppSettings;
class AppUpdater;
class MainWindow;
class SettingsWindow;

// What the app/*Actions.cpp files need to add the application's actions. Every
// command of the menus, the toolbar and the keyboard is an "app.<name>" action;
// the menus only name them.
struct ActionContext {
    Gtk::Application& app;
    // The main window, or null before it exists and after it closed.
    std::function<MainWindow*()> window;

    // "app.<name>", running fn with the window's controller; accel (GTK's
    // accelerator syntax, e.g. "<Primary>s") may be empty.
    void add(const std::string& name, const std::string& accel,
             std::function<void(MainWindowController&)> fn) const;
    // The same for menu items that carry a string (a path, a draft id, an
    // encoding). A missing or mistyped parameter does nothing.
    void addWithString(const std::string& name, std::function<void(MainWindowController&, const std::string&)> fn) const;
    // The workflows' own lists of actions, each run with the window's controller.
    void install(const std::vector<MainWindowController::Action>& actions) const;
    // An action that needs the window itself (or nothing).
    void addPlain(const std::string& name, const std::string& accel, std::function<void()> fn) const;
};

// Every command of the window's workflows (open, save, close, drafts, recent
// files, workspace, exports, editor commands, terminal), and the sidebar's.
void installWindowActions(const ActionContext& context);

struct SettingsActionTargets {
    std::shared_ptr<AppSettings> settings;
    // Where the one settings window is kept once built (the application owns
    // it, so that it goes before the toolkit does).
    std::unique_ptr<SettingsWindow>* settingsWindow = nullptr;
    std::function<std::shared_ptr<AppUpdater>()> updater;
};

// "app.settings" (Ctrl+,) and "app.check-updates".
void installSettingsActions(const ActionContext& context, SettingsActionTargets targets);

// The menu bar and the toolbar's menu, theme presets, edit commands, the
// window and help items, and every key the menus show. Installed last: it binds the keys of
// all menu items.
void installMenuActions(const ActionContext& context);

} // namespace kestro
