#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// Reads one of the program's own bookkeeping files: a regular file of at most
// maxSize bytes. Anything else (missing, a folder, a pipe, too large) gives none.
std::optional<std::string> readStoreFile(const std::string& path, uint64_t maxSize);

} // namespace kestro
