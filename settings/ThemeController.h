#pragma once

#include "settings/Palette.h"

#include <functional>
#include <memory>

namespace kestro {

class AppSettings;
class Appearance;

// Turns the settings and the desktop's appearance into the current Palette and
// tells one listener about every result.
class ThemeController : public std::enable_shared_from_this<ThemeController> {
public:
    // Defaults to the shared settings and the installed platform appearance.
    static std::shared_ptr<ThemeController> create();
    static std::shared_ptr<ThemeController> create(AppSettings& settings, std::shared_ptr<Appearance> appearance);

    // Forces light or dark (or lets the desktop decide), starts watching the
    // appearance once, and notifies the listener.
    void apply();
    Palette currentPalette() const;
    // The palette derived from the system colours (themeId "default").
    static Palette semanticPalette(bool isDark);

    std::function<void(const Palette&)> onPaletteChange;

private:
    ThemeController(AppSettings& settings, std::shared_ptr<Appearance> appearance);

    AppSettings& settings_;
    std::shared_ptr<Appearance> appearance_;
    bool observing_ = false;
    bool applying_ = false;
};

} // namespace kestro
