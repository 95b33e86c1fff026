#pragma once

#include "platform/Utf8Append.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro::Utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view bytes);

// Decodes the scalar at bytes[i] and advances i. An invalid sequence yields
// U+FFFD and advances by one byte, so callers can walk any input.
char32_t next(std::string_view bytes, size_t& i);

} // namespace kestro::Utf8

namespace kestro::Utf8 {

// Full Unicode lower-casing (root locale). Text that is not UTF-8 only has its
// ASCII letters lowered, every other byte kept.
std::string lowerCased(std::string_view text);

} // namespace kestro::Utf8
