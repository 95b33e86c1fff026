#pragma once

#include "workflows/SearchPanelView.h"

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
class Window;
}

namespace kestro {

class WorkspaceFind;

// The sidebar's search: query field and options, include and exclude
// patterns, replace, the summary, and the results list (a list view whose rows
// are read from the workflow as they scroll into view, so a hundred thousand
// results cost no more than a screenful). The replace preview is a window of
// its own over the main one.
class SearchPanel final : public SearchPanelView {
public:
    SearchPanel(std::shared_ptr<WorkspaceFind> find, Gtk::Window& parent);
    ~SearchPanel() override;

    Gtk::Widget& widget();
    // The sidebar switches to the search; given by the window.
    std::function<void()> onShow;
    // A match was chosen: the keyboard goes to the editor.
    std::function<void()> onFocusEditor;

    // SearchPanelView
    void showAndFocus() override;
    void resultsCleared() override;
    void resultsAppended(size_t firstNew, size_t count) override;
    void setStatus(const std::string& text, bool running) override;
    void setError(const std::string& message) override;
    void setReplaceEnabled(bool enabled) override;
    void setUndoReplaceEnabled(bool enabled) override;
    void showReplacePreview() override;
    void closeReplacePreview() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
