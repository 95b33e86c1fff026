/*
 * Installs the controller's own action list first, then adds the commands that act on the window
 * itself. The latter look the window up at each activation and do nothing when there is none.
 */
#include "app/Actions.h"

#include "window/MainWindow.h"

namespace kestro {

void installWindowActions(const ActionContext& c) {
    c.install(MainWindowController::actions());
    auto windowOf = c.window;
    c.addPlain("toggle-sidebar", "<Primary>backslash", [windowOf] {
        if (auto* w = windowOf()) w->toggleSidebar();
    });
    c.addPlain("quick-open", "", [windowOf] {
        if (auto* w = windowOf()) w->showQuickOpen();
    });
    c.addPlain("command-palette", "", [windowOf] {
        if (auto* w = windowOf()) w->showCommandPalette();
    });
    c.addPlain("focus-next-pane", "F6", [windowOf] {
        if (auto* w = windowOf()) w->focusNextPane();
    });
    c.addPlain("focus-previous-pane", "<Shift>F6", [windowOf] {
        // The same method as F6, with true for the opposite direction.
        if (auto* w = windowOf()) w->focusNextPane(true);
    });
}

} // namespace kestro
