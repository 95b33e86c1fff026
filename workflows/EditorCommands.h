#pragma once

#include "editor/EditorViewController.h"
#include "workflows/Workflow.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class WindowContext;

// Commands of the menus, the toolbar and the keyboard that act on the page:
// formatting, find, source mode, text transforms, font size, theme presets,
// undo and redo, and pictures (pasted, or chosen in a panel).
class EditorCommands : public Workflow<EditorCommands> {
public:
    static constexpr int minFontSize = 12;
    static constexpr int maxFontSize = 28;
    static constexpr int defaultFontSize = 16;

    explicit EditorCommands(std::shared_ptr<WindowContext> context);

    // A format id of the Format menu; "link" asks for the address first,
    // "image" picks an image file.
    void formatAction(const std::string& id);
    // "find", "next", "prev" or "replace": the page's find bar.
    void findAction(const std::string& action);
    void toggleSourceMode();
    // Typewriter scrolling (the caret kept at the middle), a setting of its own.
    void toggleTypewriter();
    // "uppercase" or "lowercase" on the page's selection.
    void transformText(const std::string& op);
    void makeFontLarger();
    void makeFontSmaller();
    void resetFontSize();
    void applyThemePreset(const std::string& id);
    // Undo and redo through the page's own history.
    void undoInEditor();
    void redoInEditor();
    // Pictures pasted into the page go to the document's assets folder.
    void importPastedImages(const std::vector<EditorViewController::PastedImage>& items);
    void pickImageAndInsert();
    // A link of the page opened by the desktop.
    void openExternal(const std::string& url);

    static std::vector<ActionOf<EditorCommands>> actions();

private:
    void setFontSize(int px);

    std::shared_ptr<WindowContext> ctx_;
};

} // namespace kestro
