#pragma once

#include <functional>

namespace kestro {

enum class AppearanceMode { System, Light, Dark };

// The application-wide light/dark choice and the desktop's own scheme.
class Appearance {
public:
    virtual ~Appearance() = default;

    virtual void setMode(AppearanceMode mode) = 0;
    virtual AppearanceMode mode() const = 0;
    // Whether the application is drawn dark right now (forced or following the desktop).
    virtual bool isDark() const = 0;
    // Whether the desktop itself prefers dark.
    virtual bool systemPrefersDark() const = 0;
    // Called on the main thread whenever isDark() may have changed.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace kestro
