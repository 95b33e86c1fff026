#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// The number of '\n' bytes in [p, p + n); line numbers of matches come from it.
uint64_t countNewlines(const char* p, size_t n);

} // namespace kestro
