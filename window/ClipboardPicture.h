#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <optional>
#include <string>

namespace kestro::clipboard_picture {

// A picture with no text beside it: a screenshot, an image copied in a viewer.
// Text (or markup, or file addresses) beside it is what the user meant to paste.
bool holdsOnlyAPicture(GdkClipboard* clipboard);

// Reads the clipboard's picture as PNG bytes, or nothing when it cannot be
// read (logged). `done` runs on the main loop.
void readAsPng(GdkClipboard* clipboard, std::function<void(std::optional<std::string> png)> done);

} // namespace kestro::clipboard_picture
