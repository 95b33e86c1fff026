#pragma once

#include <string>
#include <string_view>

namespace kestro {

// ASCII letters lowered (or raised), every other byte kept as it is, whatever
// the process locale: for scheme names, file extensions, media types,
// encoding names and ids.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

} // namespace kestro
