#pragma once

#include <string>

namespace kestro::Utf8 {

// Appends the UTF-8 form of a Unicode scalar value (not a surrogate, at most
// U+10FFFF) to out.
void append(std::string& out, char32_t scalar);

} // namespace kestro::Utf8
