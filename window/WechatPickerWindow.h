#pragma once

#include "workflows/WechatThemePicker.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace kestro {

// The picker as a GTK window: theme list on the left, the phone-frame preview
// (scripts off) on the right, status line and buttons below.
std::shared_ptr<WechatPickerView> makeWechatPickerWindow();

// A colour from "#rrggbb", "rgb" or "rrggbb" (white space around allowed).
std::optional<std::array<double, 3>> colourFromHex(const std::string& text);

} // namespace kestro
