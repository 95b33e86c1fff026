#pragma once

#include "settings/Palette.h"
#include "workflows/Workflow.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

class OpenDocument;
class Timer;
class WindowContext;

// Everything around the page that shows the window's state: the title, the
// palette of the window, the page and the terminal, the page's runtime
// settings, the status bar, the sidebar's lists and the terminal pane.
class WindowChrome : public Workflow<WindowChrome> {
public:
    static constexpr int64_t sidebarRefreshDelayMs = 400;

    explicit WindowChrome(std::shared_ptr<WindowContext> context);
    ~WindowChrome();

    void refreshWindowTitle(const std::shared_ptr<OpenDocument>& doc);
    // The sidebar reloaded (selection kept on the active document) and the title.
    void refreshAfterDocumentSetChange();
    // The open files and outline again, a moment after the last report.
    void scheduleSidebarDirtyRefresh();
    // The status bar with the shown counts, the document's encoding and the page's mode.
    void showStatus(const std::shared_ptr<OpenDocument>& doc);

    void applyPalette(const Palette& palette);
    // The settings changed: the page's runtime settings and the theme.
    void applySettings();
    // The page is (again) ready: its runtime settings and theme.
    void applyEditorRuntimeSettings();

    void toggleTerminal();
    void ensureTerminalLoaded();

    static std::vector<ActionOf<WindowChrome>> actions();

private:
    void sendRuntimeSettings();

    std::shared_ptr<WindowContext> ctx_;
    std::shared_ptr<Timer> sidebarRefresh_;
    bool terminalLoaded_ = false;
};

} // namespace kestro
