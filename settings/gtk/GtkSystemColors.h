#pragma once

#include "settings/NativeThemePalette.h"

#include <memory>

namespace kestro {

// Named colours read from the GTK theme in use (needs a display); null
// without one.
std::shared_ptr<SystemColorSource> makeGtkSystemColorSource();

} // namespace kestro
