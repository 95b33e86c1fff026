#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace kestro {

// The strip of buttons at the end of the header bar. Below a window width it
// turns compact: narrower buttons and gaps, so the title keeps its room.
class HeaderToolbar {
public:
    // Builds the buttons and packs them at the end of `header` (an AdwHeaderBar).
    explicit HeaderToolbar(GtkWidget* header);
    HeaderToolbar(const HeaderToolbar&) = delete;
    HeaderToolbar& operator=(const HeaderToolbar&) = delete;

    // The window's width now, or 0 when it is not known yet.
    void fitWidth(int windowWidth);

private:
    void setCompact(bool compact);

    GtkWidget* box_ = nullptr;
    std::vector<GtkWidget*> buttons_;
    std::vector<GtkWidget*> separators_;
    std::optional<bool> compact_;
};

} // namespace kestro
