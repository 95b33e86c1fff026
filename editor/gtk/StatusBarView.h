#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>

namespace kestro {

class StatusBarModel;

// The 24-pixel strip under the editor page: statistics and the source-mode marker
// on the left, the encoding on the right. Draws a StatusBarModel.
class StatusBarView : public Gtk::Box {
public:
    static constexpr int height = 24;

    StatusBarView();
    ~StatusBarView() override;

    // Shows the model's texts now and after every change. owner keeps the model
    // alive; either side may go away first.
    void bind(StatusBarModel& model, std::weak_ptr<void> owner);
    void unbind();

    // Light and dark label colours; follows the palette the window applies.
    void setDark(bool dark);

    Gtk::Label statsLabel;
    Gtk::Label encodingLabel;
    Gtk::Label sourceLabel;

private:
    void refresh();

    StatusBarModel* model_ = nullptr;
    std::weak_ptr<void> owner_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestro
