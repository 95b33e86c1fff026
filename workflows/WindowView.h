#pragma once

#include "settings/Palette.h"

#include <memory>
#include <string>

namespace kestro {

class WebView;

// What the main window's workflows need of the window on screen. The GTK
// window implements it; tests use a fake.
class WindowView {
public:
    virtual ~WindowView() = default;

    // Title and subtitle of the header bar, and whether the shown document has
    // unsaved changes.
    virtual void setTitle(const std::string& title, const std::string& subtitle, bool edited) = 0;
    // Dark palettes paint the window "#1e1e1e"; light ones give back the
    // window's own background.
    virtual void setDarkBackground(bool dark) = 0;
    // The sidebar, the status bar and the area behind the page take the
    // palette's colours (the toolkit's own for the default theme).
    virtual void applyChromePalette(const Palette& palette) = 0;

    virtual bool isTerminalVisible() const = 0;
    virtual void setTerminalVisible(bool visible) = 0;
    // The terminal page's resize handle moved by delta pixels.
    virtual void applyTerminalHeightDelta(double delta) = 0;
    virtual void toggleSidebar() = 0;
    // The keyboard goes to the editor page, its caret in the text; or to the
    // terminal page.
    virtual void focusEditor() = 0;
    virtual void focusTerminal() = 0;

    virtual void present() = 0;
    // Closes the window for good; the workflows have already agreed.
    virtual void close() = 0;
};

} // namespace kestro
