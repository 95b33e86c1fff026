#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestro::PercentDecoding {

// Both undo "%XY" escapes (either case of hex digit) byte for byte: the
// result is whatever bytes were escaped and need not be UTF-8, since paths
// are bytes on this platform.

// A "%" not followed by two hex digits is kept as it is.
std::string lenient(std::string_view text);

// None when any "%" is not followed by two hex digits.
std::optional<std::string> strict(std::string_view text);

} // namespace kestro::PercentDecoding
