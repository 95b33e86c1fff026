#pragma once

// Tells a picture's type from its first bytes, never from a name or a
// declared type: a file called logo.png may hold anything.

#include <optional>
#include <string>
#include <string_view>

namespace kestro::ImageSniff {

enum class Kind { png, jpeg, gif, webp, svg };

// The picture type of these bytes, or nothing when they start like no picture
// we show. SVG is recognised as text: an optional byte-order mark, white space,
// XML declarations, comments and a doctype, then an <svg element.
std::optional<Kind> kindOf(std::string_view bytes);
// "image/png", "image/jpeg", "image/gif", "image/webp", "image/svg+xml".
std::string mimeOf(Kind kind);
// "png", "jpg", "gif", "webp", "svg".
std::string extensionOf(Kind kind);

} // namespace kestro::ImageSniff
