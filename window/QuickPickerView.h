#pragma once

#include <memory>

namespace Gtk {
class Widget;
}

namespace kestro {

class PickerSource;

// Quick open and the command palette on screen: a popover at the top of the
// window with one field and the best rows under it. A thin view over
// QuickPicker, which holds the query, the rows and the selection.
class QuickPickerView {
public:
    // parent: the widget the popover hangs from (the window's content).
    explicit QuickPickerView(Gtk::Widget& parent);
    ~QuickPickerView();
    QuickPickerView(const QuickPickerView&) = delete;
    QuickPickerView& operator=(const QuickPickerView&) = delete;

    // Shows the picker for source, in place of one already open.
    void show(std::shared_ptr<PickerSource> source);
    void close();
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kestro
