#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestro::Base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(std::string_view bytes);

// Only the standard alphabet, "=" padding only at the very end, length a
// multiple of four, no white space; anything else gives none. "" decodes to "".
std::optional<std::string> decodeStrict(std::string_view text);

} // namespace kestro::Base64
