#pragma once

#include <gtkmm/widget.h>

namespace kestro {

// Laid over a translucent bar: in dark appearance it paints the editor's solid
// background so the bar matches the page; in light appearance it is clear.
class ThemeSurfaceOverlayView : public Gtk::Widget {
public:
    ThemeSurfaceOverlayView();
    ~ThemeSurfaceOverlayView() override;

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    unsigned long darkSignal_ = 0;
};

} // namespace kestro
