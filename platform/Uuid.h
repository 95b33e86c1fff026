#pragma once

#include <string>

namespace kestro {

// A fresh random (version 4) UUID in its 36-character upper-case form.
std::string makeUuid();

// True for the 36-character 8-4-4-4-12 hexadecimal form, either case.
bool isUuid(const std::string& text);

} // namespace kestro
