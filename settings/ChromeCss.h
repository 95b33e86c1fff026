#pragma once

#include "settings/Palette.h"

#include <string>

namespace kestro {

// The style sheet that gives the native parts around the page (sidebar, status
// bar, the editor area behind the page) the colours of the palette. The
// default theme leaves them to the toolkit's own light or dark style, so it
// gives an empty sheet; a reading theme paints them in its own colours.
namespace ChromeCss {

std::string forPalette(const Palette& palette);

// "rgba(r,g,b,a)" for a "#rrggbb" or "#rrggbbaa" value; empty for anything else.
std::string cssColor(const std::string& hex);

} // namespace ChromeCss

} // namespace kestro
