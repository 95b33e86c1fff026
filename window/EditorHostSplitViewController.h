#pragma once

typedef struct _GtkWidget GtkWidget;

namespace kestro {

// Stacks the editor above the terminal in a vertical split and shows or hides
// the terminal pane. The terminal starts hidden.
class EditorHostSplitViewController {
public:
    static constexpr int editorMinHeight = 300;
    static constexpr int terminalMinHeight = 140;
    static constexpr int terminalMaxHeight = 720;
    static constexpr int shownMinHeight = 160;
    static constexpr int shownMaxHeight = 480;

    // The split takes both widgets as its children.
    EditorHostSplitViewController(GtkWidget* editor, GtkWidget* terminal);
    ~EditorHostSplitViewController();
    EditorHostSplitViewController(const EditorHostSplitViewController&) = delete;
    EditorHostSplitViewController& operator=(const EditorHostSplitViewController&) = delete;

    GtkWidget* widget() const { return paned_; }

    // Hiding collapses the pane; showing expands it to a third of the split's
    // height, kept within 160...480.
    void setTerminalVisible(bool visible);
    bool isTerminalVisible() const;
    // The page's resize handle moved by delta: only while the pane is shown.
    void applyHeightDelta(double delta);
    int terminalHeight() const;
    int splitHeight() const;

    // Divider position that shows the terminal in a split of height h.
    static int dividerWhenShown(int h);
    // Terminal height after a drag of delta, within 140...720.
    static int heightAfterDelta(int current, double delta);

private:
    void placeDivider(int position);

    GtkWidget* paned_ = nullptr;
    GtkWidget* editor_ = nullptr;
    GtkWidget* terminal_ = nullptr;
};

} // namespace kestro
