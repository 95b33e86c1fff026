#pragma once

#include <string>
#include <string_view>

namespace kestro {

// Writes bytes to a temporary file beside path, flushes it and the folder to
// stable storage and renames it over path. On failure the old file is untouched,
// no temporary file is left behind, and error (if given) says why.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Creates the folder and its parents (mode 0700 for the ones it creates).
bool makeDirectories(const std::string& path, std::string* error = nullptr);

} // namespace kestro
