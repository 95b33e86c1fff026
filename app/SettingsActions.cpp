/*
 * Registers the command that shows the settings window and the one that checks for updates. The
 * settings window is built on first use into a slot the application owns, and later activations
 * show the same one.
 */
#include "app/Actions.h"

#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "history/HistoryStore.h"
#include "settings/SettingsWindowController.h"
#include "settings/gtk/SettingsWindow.h"
#include "update/AppUpdater.h"
#include "window/MainWindow.h"

#include <gtkmm/window.h>

namespace kestro {

void installSettingsActions(const ActionContext& c, SettingsActionTargets targets) {
    auto windowOf = c.window;
    // The copied targets still point at the caller's slot, which must outlive this action.
    c.addPlain("settings", "<Primary>comma", [windowOf, targets] {
        auto& slot = *targets.settingsWindow;
        // One window for the life of the program, reloaded on every showing.
        if (!slot) {
            slot = std::make_unique<SettingsWindow>(targets.settings);
            // Set only when the window is built, since the same controller stays with it.
            slot->controller().clearHistory = [] { return sharedHistoryStore()->clear(); };
        }
        auto* main = windowOf ? windowOf() : nullptr;
        // Without a main window it is shown with no parent.
        slot->showWindow(main ? &main->window() : nullptr);
    });
    c.addPlain("check-updates", "", [targets] {
        // Asked for at activation, because the application creates its updater after installing
        // the actions. A null or disabled updater leads to the notice below.
        auto updater = targets.updater ? targets.updater() : nullptr;
        if (updater && updater->isEnabled()) {
            updater->checkForUpdates();
            return;
        }
        if (auto dialogs = platform().dialogs) {
            dialogs->alert(AlertRequest{"检查更新已关闭",
                                        "这份 Kestro 不自行检查更新，新版本请通过发行版的软件包管理器获取。",
                                        {"好"}, AlertStyle::Informational},
                           [](int) {});
        }
    });
}

} // namespace kestro
